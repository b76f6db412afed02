// Runs the real service, each case in a network namespace of its own with
// loopback targets and a temporary HOME. Needs root; skipped otherwise.
#include <dirent.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "daemon_main/instance_lock.h"
#include "daemon_main/testing/daemon_runner.h"
#include "frame/frame.h"
#include "korvanelle/v1/korvanelle.pb.h"
#include "store/config.h"
#include "store/db.h"
#include "store/store.h"
#include "store/testing/test_support.h"
#include "unix_socket.h"
#include "util/clock.h"
#include "util/support_dir.h"
#include "wait_until.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zr::daemon_main::testing::DaemonRun;
using zr::daemon_main::testing::TempHome;

namespace {

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zr::daemon_main::testing::can_isolate_network()) {
      GTEST_SKIP() << "needs root to run the service in a network namespace";
    }
    ASSERT_FALSE(home_.path().empty());
  }

  zr::daemon_main::testing::RunOptions opts() const {
    zr::daemon_main::testing::RunOptions o;
    o.home = home_.path();
    return o;
  }
  std::string dir() const { return home_.support_dir(); }
  std::string sock() const { return sock_.empty() ? dir() + "/zr.sock" : sock_; }
  std::string q(const std::string& p) const { return "\"" + p + "\""; }

  static bool connects(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool ok = testsock::connect_unix(fd, path) == 0;
    ::close(fd);
    return ok;
  }

  // Waits until the service accepts on its socket.
  bool wait_serving() {
    return testwait::until([&] { return connects(sock()); });
  }

  static std::string mode_string(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return "missing";
    std::string s = S_ISSOCK(st.st_mode) ? "s" : S_ISDIR(st.st_mode) ? "d" : "-";
    const char* rwx = "rwxrwxrwx";
    for (int i = 0; i < 9; ++i) s += (st.st_mode & (0400 >> i)) ? rwx[i] : '-';
    return s;
  }

  // A new connection that has sent `request`, its reads bounded by `limit`;
  // the caller reads and closes it. -1 when it cannot connect or send.
  int send_on_new_connection(const korvanelle::v1::Request& request, std::chrono::seconds limit) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval tv{static_cast<time_t>(limit.count()), 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    korvanelle::v1::Envelope env;
    *env.mutable_request() = request;
    auto bytes = zr::frame::encode_frame(env);
    if (testsock::connect_unix(fd, sock()) != 0 || !bytes.ok() ||
        ::write(fd, bytes->data(), bytes->size()) != static_cast<ssize_t>(bytes->size())) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  // Sends one request on a connection of its own and reads its answer
  // within `limit`; nullopt on any failure.
  std::optional<korvanelle::v1::Response> round_trip(const korvanelle::v1::Request& request,
                                                     std::chrono::seconds limit = std::chrono::seconds(5)) {
    const int fd = send_on_new_connection(request, limit);
    if (fd < 0) return std::nullopt;
    std::optional<korvanelle::v1::Response> out;
    {
      std::string got;
      char buf[65536];
      ssize_t n;
      while ((n = ::read(fd, buf, sizeof buf)) > 0) {
        got.append(buf, static_cast<size_t>(n));
        if (got.size() >= 4 &&
            got.size() >= 4 + zr::frame::read_length(reinterpret_cast<const unsigned char*>(got.data()))) {
          korvanelle::v1::Envelope reply;
          if (reply.ParseFromString(got.substr(4)) && reply.has_response()) out = reply.response();
          break;
        }
      }
    }
    ::close(fd);
    return out;
  }

  // Packets the service has sent towards the silent resolver (its
  // namespace's statistics of the veth end, seen through /proc).
  static uint64_t queries_sent(pid_t pid) {
    std::ifstream dev("/proc/" + std::to_string(pid) + "/net/dev");
    std::string line;
    while (std::getline(dev, line)) {
      const size_t colon = line.find(':');
      if (colon == std::string::npos || line.substr(0, colon).find("zrs0") == std::string::npos) continue;
      std::istringstream fields(line.substr(colon + 1));
      uint64_t v = 0;
      for (int i = 0; i < 10 && (fields >> v); ++i) {
      }
      return v;  // the tenth number: packets sent
    }
    return 0;
  }

  // Options for a service whose name lookups go to a resolver that never
  // answers (198.18.0.53): it sits behind a veth pair whose far end takes
  // nothing (a fixed neighbour entry, so not even ARP fails), where every
  // query vanishes.
  zr::daemon_main::testing::RunOptions silent_network() const {
    const std::string resolv = home_.path() + "/resolv.conf";
    std::ofstream(resolv) << "nameserver 198.18.0.53\n";
    auto o = opts();
    o.bash_script =
        "ip link add zrs0 type veth peer name zrs1 && ip addr add 198.18.0.1/24 dev zrs0 && "
        "ip link set zrs0 up && ip link set zrs1 up && "
        "ip neigh replace 198.18.0.53 lladdr 02:00:00:00:00:53 dev zrs0 nud permanent && "
        "exec unshare -m sh -c "
        "'mount --make-rprivate / && mount --bind \"$0\" /etc/resolv.conf && exec \"$ZR_DAEMON\"' " +
        resolv;
    return o;
  }

  // A connection that has subscribed (request id 1, since sequence 0), its
  // reads bounded by `limit`; the caller reads the Ack and what follows, and
  // closes it. -1 when it cannot connect or send.
  int subscribe(std::chrono::seconds limit) {
    korvanelle::v1::Request request;
    request.set_id(1);
    request.mutable_subscribe()->set_since_seq(0);
    return send_on_new_connection(request, limit);
  }

  // Names of the database's tables or indexes, sorted, comma-separated.
  std::string schema_names(const std::string& type) const {
    auto db = zr::store::Db::open(dir() + "/zr.sqlite", SQLITE_OPEN_READONLY);
    if (!db.ok()) return "<" + db.error().text() + ">";
    auto st = db->prepare("SELECT name FROM sqlite_master WHERE type = ?1 AND name NOT LIKE "
                          "'sqlite_%' ORDER BY name");
    if (!st.ok()) return "<" + st.error().text() + ">";
    st->bind_text(1, type);
    std::string out;
    while (true) {
      auto row = st->step();
      if (!row.ok() || !*row) break;
      if (!out.empty()) out += ",";
      out += st->get_text(0).value();
    }
    return out;
  }

  // Creates the database with the service's schema and runs `sql` on it.
  void seed(const std::string& sql) {
    fs::create_directories(dir());
    auto opened = zr::store::Store::open(dir() + "/zr.sqlite");
    ASSERT_TRUE(opened.ok()) << opened.error().text();
    auto st = opened->db().exec(sql);
    ASSERT_TRUE(st.ok()) << st.error().text();
  }

  int64_t query_int(const std::string& sql) {
    auto db = zr::store::Db::open(dir() + "/zr.sqlite", SQLITE_OPEN_READONLY);
    if (!db.ok()) return -1;
    auto st = db->prepare(sql);
    if (!st.ok()) return -1;
    auto row = st->step();
    if (!row.ok() || !*row) return -1;
    auto v = st->get_i64(0);
    return v.ok() ? *v : -1;
  }

  // A shell loop that ends once go() was called.
  std::string until_go() const {
    return "while [ ! -e '" + home_.path() + "/go' ]; do sleep 0.05; done";
  }
  void go() { std::ofstream(home_.path() + "/go") << "go"; }

  // Measurement ticks in the service's event backlog.
  int published_ticks() {
    korvanelle::v1::Request req;
    req.set_id(9);
    req.mutable_get_event_backlog()->set_since_seq(0);
    auto answer = round_trip(req);
    int ticks = 0;
    if (answer) {
      for (const auto& e : answer->events().events()) ticks += e.has_measurement_tick();
    }
    return ticks;
  }

  TempHome home_;
  std::string sock_;  // when the socket is not beside the database
};

// An earlier version's history in ~/Library/Application Support is moved to
// the data folder before the store opens, and the service answers from it;
// the socket and the lock go to the user's runtime folder.
TEST_F(ServiceTest, OldHistoryIsMovedAndTheSocketLivesInTheRuntimeFolder) {
  const std::string home = home_.path();
  const std::string old_dir = home + "/Library/Application Support/Korvanelle";
  fs::create_directories(old_dir);
  {
    auto opened = zr::store::Store::open(old_dir + "/zr.sqlite");
    ASSERT_TRUE(opened.ok()) << opened.error().text();
    auto config = zr::store::default_config();
    config.mutable_monitoring()->set_loss_threshold_pct(7);
    ASSERT_TRUE(zr::store::save_config_sync(*opened, config).ok());
  }
  const std::string run_dir = home + "/run";
  ASSERT_EQ(::mkdir(run_dir.c_str(), 0700), 0);
  sock_ = run_dir + "/Korvanelle/zr.sock";
  auto o = opts();
  o.env.push_back("XDG_RUNTIME_DIR=" + run_dir);

  DaemonRun run(o);
  ASSERT_TRUE(wait_serving()) << run.all_text();
  ASSERT_TRUE(run.wait_for_line("listening on " + q(sock_))) << run.all_text();
  EXPECT_TRUE(run.wait_for_line("[zr-daemon] moved the database from " + q(old_dir) + " to " + q(dir())))
      << run.all_text();
  EXPECT_TRUE(run.wait_for_line("[zr-daemon] database : " + q(dir() + "/zr.sqlite")));

  korvanelle::v1::Request req;
  req.set_id(7);
  req.mutable_get_settings();
  auto answer = round_trip(req);
  ASSERT_TRUE(answer.has_value()) << run.all_text();
  EXPECT_FLOAT_EQ(answer->config().monitoring().loss_threshold_pct(), 7);

  EXPECT_FALSE(fs::exists(home + "/Library"));
  EXPECT_EQ(mode_string(run_dir + "/Korvanelle"), "drwx------");
  EXPECT_EQ(mode_string(sock_), "srw-------");
  EXPECT_EQ(mode_string(run_dir + "/Korvanelle/zr.lock"), "-rw-------");
  EXPECT_FALSE(fs::exists(dir() + "/zr.sock"));
  EXPECT_FALSE(fs::exists(dir() + "/zr.lock"));

  // A second service given another runtime folder still finds the
  // database taken.
  const std::string other_run = home + "/run2";
  ASSERT_EQ(::mkdir(other_run.c_str(), 0700), 0);
  auto o2 = opts();
  o2.env.push_back("XDG_RUNTIME_DIR=" + other_run);
  DaemonRun second(o2);
  EXPECT_EQ(second.wait_exit(10s), 0) << second.all_text();
  EXPECT_NE(second.all_text().find("another instance already holds"), std::string::npos) << second.all_text();
  EXPECT_TRUE(run.running());
}

// Upgraded while an older service still runs on the old history: no fresh
// database is started (it would keep the history from ever moving), the
// status says why, and once the older service has stopped the service starts
// again by itself and moves the history.
TEST_F(ServiceTest, AnOlderServiceHoldingTheOldHistoryIsWaitedFor) {
  const std::string home = home_.path();
  const std::string old_dir = home + "/Library/Application Support/Korvanelle";
  fs::create_directories(old_dir);
  {
    auto opened = zr::store::Store::open(old_dir + "/zr.sqlite");
    ASSERT_TRUE(opened.ok()) << opened.error().text();
    auto config = zr::store::default_config();
    config.mutable_logs()->set_retention_hours(168);
    ASSERT_TRUE(zr::store::save_config_sync(*opened, config).ok());
  }
  auto older = zr::daemon_main::open_lock_file(old_dir + "/zr.lock");
  ASSERT_TRUE(older.ok());
  ASSERT_TRUE(zr::daemon_main::try_lock(*older));

  DaemonRun run(opts());
  ASSERT_TRUE(wait_serving()) << run.all_text();
  EXPECT_TRUE(run.wait_for_line("[zr-daemon] not moving the database from " + q(old_dir) +
                                ": an older Korvanelle service is still running"))
      << run.all_text();
  korvanelle::v1::Request req;
  req.set_id(3);
  req.mutable_get_current_status();
  auto answer = round_trip(req);
  ASSERT_TRUE(answer.has_value()) << run.all_text();
  EXPECT_EQ(answer->status().store_problem(), "an older Korvanelle service is still running");
  EXPECT_FALSE(fs::exists(dir() + "/zr.sqlite"));

  ::close(*older);  // the older service stops
  ASSERT_TRUE(
      run.wait_for_line("[zr-daemon] moved the database from " + q(old_dir) + " to " + q(dir())))
      << run.all_text();
  ASSERT_TRUE(run.wait_for_line("[zr-daemon] retention: 168h")) << run.all_text();
  ASSERT_TRUE(testwait::until([&] {
    auto a = round_trip(req);
    return a && a->status().store_problem().empty();
  })) << run.all_text();
  EXPECT_TRUE(run.running());
  EXPECT_FALSE(fs::exists(home + "/Library"));
}

TEST_F(ServiceTest, FreshStartWritesItsLinesInOrderAndOwnsItsFiles) {
  DaemonRun run(opts());
  ASSERT_TRUE(wait_serving()) << run.all_text();
  ASSERT_TRUE(run.wait_for_line("listening on"));

  // The lines of the start-up steps, in this order (others may come between).
  const std::vector<std::string> expected = {
      "[zr-daemon] database : " + q(dir() + "/zr.sqlite"),
      "[zr-daemon] socket   : " + q(sock()),
      // A namespace with loopback only has no default route.
      "[zr-daemon] gateway  : not discoverable (using internet reachability)",
      "[zr-daemon] thresholds: loss=2% latency=150ms jitter=30ms",
      "[zr-daemon] probe interval: 200ms",
      "[zr-daemon] retention: 2h",
      "[zr-daemon] parent pid " + std::to_string(::getpid()) + "; will exit if it dies",
      "[zr-daemon] listening on " + q(sock()),
  };
  // The socket can answer before its line has come through the pipe.
  ASSERT_TRUE(run.wait_for_line(expected.back())) << run.all_text();
  auto lines = run.lines();
  size_t at = 0;
  for (const auto& want : expected) {
    while (at < lines.size() && lines[at] != want) ++at;
    ASSERT_LT(at, lines.size()) << "missing or out of order: " << want << "\n" << run.all_text();
  }

  // The socket answers through the request handler.
  korvanelle::v1::Request req;
  req.set_id(41);
  req.mutable_get_current_status();
  auto answer = round_trip(req);
  ASSERT_TRUE(answer.has_value()) << run.all_text();
  EXPECT_EQ(answer->id(), 41u);
  EXPECT_TRUE(answer->has_status());

  EXPECT_EQ(mode_string(sock()), "srw-------");
  EXPECT_EQ(mode_string(dir()), "drwx------");
  EXPECT_EQ(mode_string(dir() + "/zr.lock"), "-rw-------");
  EXPECT_EQ(mode_string(dir() + "/zr.sqlite"), "-rw-------");
  EXPECT_EQ(schema_names("table"),
            "incidents,lag_markers,measurements,measurements_1m,sessions,settings");
  EXPECT_EQ(schema_names("index"),
            "idx_incidents_start_ts,idx_lag_markers_session,idx_measurements_ts_all,idx_sessions_bundle,"
            "idx_sessions_start_ts");

  // Every descriptor the service holds is close-on-exec, so no child it
  // starts inherits the lock, the database or a connection.
  const std::string fd_dir = "/proc/" + std::to_string(run.pid()) + "/fdinfo";
  int checked = 0;
  for (const auto& e : fs::directory_iterator(fd_dir)) {
    const int fd = std::stoi(e.path().filename());
    if (fd <= 2) continue;
    std::ifstream in(e.path());
    std::string key, flags;
    while (in >> key) {
      if (key == "flags:") {
        in >> flags;
        break;
      }
    }
    // The monitoring loop opens and closes an echo socket every tick: one
    // may be gone between listing and reading.
    if (flags.empty()) continue;
    const unsigned long f = std::stoul(flags, nullptr, 8);
    EXPECT_TRUE(f & 02000000) << "fd " << fd << " -> "
                              << fs::read_symlink("/proc/" + std::to_string(run.pid()) + "/fd/" +
                                                  std::to_string(fd));
    ++checked;
  }
  EXPECT_GE(checked, 2);
}

TEST_F(ServiceTest, SecondInstanceLeavesTheFirstAlone) {
  DaemonRun first(opts());
  ASSERT_TRUE(wait_serving()) << first.all_text();
  DaemonRun second(opts());
  EXPECT_EQ(second.wait_exit(testwait::kGenerous), 0);
  EXPECT_EQ(second.all_text(),
            "[zr-daemon] another instance already holds " + q(dir() + "/zr.lock") +
                " — exiting\n");
  EXPECT_TRUE(first.running());
  EXPECT_TRUE(connects(sock()));
}

TEST_F(ServiceTest, TerminationSignalExitsZeroPromptly) {
  DaemonRun run(opts());
  ASSERT_TRUE(wait_serving()) << run.all_text();
  ASSERT_EQ(::kill(run.pid(), SIGTERM), 0);
  EXPECT_EQ(run.wait_exit(testwait::kGenerous), 0) << run.all_text();
  const auto said = run.line_time("[zr-daemon] SIGTERM — flushing and shutting down");
  ASSERT_TRUE(said.has_value()) << run.all_text();
  // Counted from the service's own line: the flush wait is bounded by 2 s;
  // the bound leaves room for a loaded machine (tests/lab/host-acceptance
  // measures the real figure).
  ASSERT_TRUE(run.exited_at().has_value());
  EXPECT_LT(*run.exited_at() - *said, 6s);
  // The socket it bound goes with it; the lock file stays (its lock
  // vanished with the process).
  EXPECT_EQ(mode_string(sock()), "missing");
  EXPECT_TRUE(fs::exists(dir() + "/zr.lock"));
}

TEST_F(ServiceTest, TerminationStoresEverySampleThatWasPublished) {
  DaemonRun run(opts());
  ASSERT_TRUE(wait_serving()) << run.all_text();
  // Every tick published so far has its sample either stored or pending in
  // the engine; the last batch leaves only with the shutdown flush (batches
  // leave every minute, so here most samples are still pending).
  // Taken once the backlog holds at least five ticks, however slowly the
  // service ticks.
  korvanelle::v1::Request req;
  req.set_id(7);
  req.mutable_get_event_backlog()->set_since_seq(0);
  std::optional<korvanelle::v1::Response> answer;
  ASSERT_TRUE(testwait::until([&] {
    answer = round_trip(req);
    int ticks = 0;
    if (answer) {
      for (const auto& e : answer->events().events()) ticks += e.has_measurement_tick();
    }
    return ticks >= 5;
  }, testwait::kGenerous, 100ms)) << run.all_text();
  ASSERT_EQ(::kill(run.pid(), SIGTERM), 0);
  ASSERT_TRUE(answer.has_value()) << run.all_text();
  std::vector<uint64_t> ticks;
  for (const auto& e : answer->events().events()) {
    if (e.has_measurement_tick()) ticks.push_back(e.measurement_tick().measurement().ts());
  }
  ASSERT_EQ(run.wait_exit(testwait::kGenerous), 0) << run.all_text();
  ASSERT_GE(ticks.size(), 5u) << run.all_text();
  std::string list;
  for (uint64_t ts : ticks) list += (list.empty() ? "" : ",") + std::to_string(ts);
  EXPECT_EQ(query_int("SELECT COUNT(DISTINCT ts) FROM measurements WHERE ts IN (" + list + ")"),
            static_cast<int64_t>(std::set<uint64_t>(ticks.begin(), ticks.end()).size()))
      << "newest published " << ticks.back() << ", newest stored "
      << query_int("SELECT MAX(ts) FROM measurements") << "\n"
      << run.all_text();
}

TEST_F(ServiceTest, StoredConfigurationShapesTheStart) {
  korvanelle::v1::Config config;
  config.mutable_monitoring()->set_interval_ms(50);
  config.mutable_monitoring()->set_loss_threshold_pct(0.0f);
  config.mutable_monitoring()->set_jitter_threshold_ms(12.5f);
  config.mutable_logs()->set_retention_hours(500);
  config.mutable_general()->set_start_monitoring_on_launch(false);
  config.set_schema_version(1);
  std::string hex;
  for (unsigned char c : config.SerializeAsString()) {
    static const char* digits = "0123456789abcdef";
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  // Kept the way an older version did: hex text under "config".
  seed("INSERT INTO settings (key, value) VALUES ('config', '" + hex + "')");
  DaemonRun run(opts());
  ASSERT_TRUE(wait_serving()) << run.all_text();
  const std::vector<std::string> expected = {
      "[zr-daemon] thresholds: loss=2% latency=150ms jitter=12.5ms",
      "[zr-daemon] probe interval: 100ms",
      "[zr-daemon] retention: 168h",
      "[zr-daemon] start_monitoring_on_launch=false — starting paused",
      "[zr-daemon] monitoring paused",
      "[zr-daemon] listening on " + q(sock()),
  };
  // The socket can answer before its line has come through the pipe.
  ASSERT_TRUE(run.wait_for_line(expected.back())) << run.all_text();
  auto lines = run.lines();
  size_t at = 0;
  for (const auto& want : expected) {
    while (at < lines.size() && lines[at] != want) ++at;
    ASSERT_LT(at, lines.size()) << "missing or out of order: " << want << "\n" << run.all_text();
  }
  // Paused: no samples are taken.
  std::this_thread::sleep_for(1500ms);
  ASSERT_EQ(::kill(run.pid(), SIGTERM), 0);
  ASSERT_EQ(run.wait_exit(testwait::kGenerous), 0);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM measurements"), 0);
  // The legacy row was converted once and removed.
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM settings WHERE key = 'config'"), 0);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM settings WHERE key = 'config_proto_v1' AND "
                      "typeof(value) = 'blob'"),
            1);
}

TEST_F(ServiceTest, OpenIncidentIsResumed) {
  const uint64_t start = zr::util::epoch_ms() - 60'000;
  const std::string id = "incident-" + std::to_string(start) + "-1";
  seed("INSERT INTO incidents (id, start_ts, end_ts, classification, confidence, "
       "peak_latency_ms, peak_jitter_ms, peak_loss_pct, verdict_text, verdict_culprit) VALUES ('" +
       id + "', " + std::to_string(start) + ", NULL, 2, 0.8, 250, 40, 10, 'ISP trouble', 3)");
  DaemonRun run(opts());
  ASSERT_TRUE(wait_serving()) << run.all_text();
  EXPECT_TRUE(run.wait_for_line("[zr-daemon] resuming open incident " + id)) << run.all_text();
}

// A history left by runs that ended without closing their rows: an older
// incident whose service died half an hour after it began, the newest
// incident (still open when its service stopped) and a session from
// yesterday whose application is gone.
TEST_F(ServiceTest, OrphanedRowsAreClosedAtStartAndReportsCountThemForTheirRealLength) {
  constexpr int64_t kMinute = 60'000, kHour = 60 * kMinute;
  const int64_t now = static_cast<int64_t>(zr::util::epoch_ms());
  const std::string orphan_start = std::to_string(now - 6 * kHour);
  const std::string orphan_last = std::to_string(now - 6 * kHour + 30 * kMinute);
  const std::string newest = "incident-" + std::to_string(now - 20 * kMinute) + "-1";
  const std::string incident =
      "INSERT INTO incidents (id, start_ts, end_ts, classification, confidence, peak_latency_ms, "
      "peak_jitter_ms, peak_loss_pct, verdict_text, verdict_culprit) VALUES ";
  std::string sql = incident + "('incident-orphan', " + orphan_start + ", NULL, 2, 0.8, 250, 40, 10, 'ISP trouble', 3);";
  sql += incident + "('" + newest + "', " + std::to_string(now - 20 * kMinute) +
         ", NULL, 2, 0.8, 250, 40, 10, 'ISP trouble', 3);";
  for (int m = 0; m <= 30; ++m) {
    sql += "INSERT INTO measurements (ts, latency_ms, jitter_ms, loss_pct) VALUES (" +
           std::to_string(now - 6 * kHour + m * kMinute) + ", 300, 40, 12);";
  }
  sql += "INSERT INTO sessions (id, app_label, bundle_id, kind, confidence, start_ts, end_ts, "
         "endpoint_label, endpoint_host, endpoint_port) VALUES ('session-yesterday', 'Game', "
         "'com.example.game', 1, 'high', " + std::to_string(now - 26 * kHour) + ", NULL, '', '', 0);";
  sql += "INSERT INTO lag_markers (id, session_id, ts, note) VALUES ('marker-1', 'session-yesterday', " +
         std::to_string(now - 25 * kHour) + ", 'Felt lag');";
  seed(sql);
  {
    // Two days of history, so a report covers the full 24 hours.
    auto opened = zr::store::Store::open(dir() + "/zr.sqlite");
    ASSERT_TRUE(opened.ok());
    korvanelle::v1::Config config = zr::store::default_config();
    config.mutable_logs()->set_retention_hours(48);
    ASSERT_TRUE(zr::store::save_config_sync(*opened, config).ok());
  }

  DaemonRun run(opts());
  ASSERT_TRUE(wait_serving()) << run.all_text();
  EXPECT_TRUE(run.wait_for_line("[zr-daemon] resuming open incident " + newest)) << run.all_text();
  EXPECT_TRUE(run.wait_for_line("[zr-daemon] closed 1 orphaned open incidents and 1 open sessions "
                                "at their last known moment"))
      << run.all_text();
  // The orphan ends at its last sample, the session at its lag marker; the
  // restored incident is the engine's to close.
  EXPECT_EQ(query_int("SELECT end_ts FROM incidents WHERE id = 'incident-orphan'"), std::stoll(orphan_last));
  EXPECT_EQ(query_int("SELECT end_ts FROM sessions WHERE id = 'session-yesterday'"), now - 25 * kHour);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM incidents WHERE end_ts IS NULL AND id <> '" + newest + "'"), 0);

  korvanelle::v1::Request req;
  req.set_id(3);
  req.mutable_get_report()->set_window_hours(24);
  auto answer = round_trip(req);
  ASSERT_TRUE(answer.has_value() && answer->has_report()) << run.all_text();
  const auto& report = answer->report();
  EXPECT_EQ(report.incident_count(), 2u);
  // 30 minutes for the orphan, about 20 for the restored one (until the
  // engine closes it or until now): not the orphan's 6 hours.
  EXPECT_GE(report.incident_minutes(), 50u);
  EXPECT_LT(report.incident_minutes(), 60u) << "the orphan counted as lasting until now";
  EXPECT_GT(report.uptime_pct(), 95.8f);
  EXPECT_LT(report.uptime_pct(), 96.6f);
  // Left open, the orphan would count from its start until now.
  const double open_minutes = (now - (now - 6 * kHour)) / 60'000.0 + 20.0;
  std::printf("[ figure ] 24 h report after start-up: uptime %.2f %%, %u incident minutes; "
              "with the orphan left open: about %.2f %%, %.0f minutes\n",
              report.uptime_pct(), report.incident_minutes(), 100.0 * (1.0 - open_minutes / 1440.0),
              open_minutes);
}

// A subscriber that never asks for the status (an application older than
// the service) still starts from it: the next frame after the Ack.
TEST_F(ServiceTest, ASubscriberGetsTheCurrentStatusRightAfterTheAck) {
  DaemonRun run(opts());
  ASSERT_TRUE(wait_serving()) << run.all_text();
  korvanelle::v1::Request ask;
  ask.set_id(1);
  ask.mutable_get_current_status();
  // Once the first tick has measured, the status has figures.
  ASSERT_TRUE(testwait::until([&] {
    auto answer = round_trip(ask);
    return answer && answer->status().metrics().has_latency_ms();
  })) << run.all_text();

  const int fd = subscribe(30s);
  ASSERT_GE(fd, 0);
  auto next = [&]() -> std::optional<korvanelle::v1::Envelope> {
    unsigned char header[4];
    if (::recv(fd, header, 4, MSG_WAITALL) != 4) return std::nullopt;
    std::string body(zr::frame::read_length(header), '\0');
    if (::recv(fd, body.data(), body.size(), MSG_WAITALL) != static_cast<ssize_t>(body.size())) return std::nullopt;
    korvanelle::v1::Envelope env;
    if (!env.ParseFromString(body)) return std::nullopt;
    return env;
  };
  auto ack = next();
  auto status = next();
  ::close(fd);
  ASSERT_TRUE(ack && ack->response().has_ack()) << run.all_text();
  ASSERT_TRUE(status && status->has_response()) << "an event came before the status";
  EXPECT_EQ(status->response().id(), 1u);
  ASSERT_TRUE(status->response().has_status());
  EXPECT_TRUE(status->response().status().metrics().has_latency_ms());
}

TEST_F(ServiceTest, StaleSocketIsReplaced) {
  {
    DaemonRun crashed(opts());
    ASSERT_TRUE(wait_serving()) << crashed.all_text();
  }  // SIGKILL: the socket file stays behind
  ASSERT_EQ(mode_string(sock()), "srw-------");
  ASSERT_FALSE(connects(sock()));
  DaemonRun run(opts());
  EXPECT_TRUE(wait_serving()) << run.all_text();
  EXPECT_TRUE(run.running());
}

TEST_F(ServiceTest, NonSocketAtTheSocketPathIsRefusedAndKept) {
  fs::create_directories(dir());
  const std::string elsewhere = home_.path() + "/elsewhere";
  std::ofstream(elsewhere) << "x";
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string kind;
  } cases[] = {
      {"regular file", [&] { std::ofstream(sock()) << "mine"; }, "-"},
      {"directory", [&] { fs::create_directory(sock()); }, "d"},
      {"symbolic link", [&] { fs::create_symlink(elsewhere, sock()); }, "l"},
  };
  for (const auto& c : cases) {
    c.make();
    DaemonRun run(opts());
    EXPECT_EQ(run.wait_exit(testwait::kGenerous), 1) << c.name << "\n" << run.all_text();
    auto lines = run.lines();
    ASSERT_FALSE(lines.empty()) << c.name;
    EXPECT_EQ(lines.back(),
              "[zr-daemon] server error: I/O error: refusing to replace non-socket path: " +
                  sock())
        << c.name;
    EXPECT_TRUE(fs::exists(fs::symlink_status(sock()))) << c.name;
    if (c.kind == "l") {
      EXPECT_TRUE(fs::is_symlink(fs::symlink_status(sock())));
    }
    fs::remove(sock());
  }
}

// A HOME too long for a socket beside the history: the socket and the lock
// go to a short private folder (which the application finds by the same
// rule), with one line. A HOME too long for any path still fails cleanly.
TEST_F(ServiceTest, OverLongHomeServesFromAShortSocketFolder) {
  const std::string home = home_.path() + "/" + std::string(80, 'h');
  zr::util::PlaceInputs in;
  in.home = home;
  in.uid = ::geteuid();
  const auto places = zr::util::places_for(in);
  ASSERT_TRUE(places.runtime_too_long);
  sock_ = (places.runtime / "zr.sock").string();
  {
    auto o = opts();
    o.home = home;
    DaemonRun run(o);
    ASSERT_TRUE(wait_serving()) << run.all_text();
    EXPECT_TRUE(
        run.wait_for_line("[zr-daemon] a socket in " + q(places.runtime_too_long->string()) +
                          " would have too long a path; using " + q(places.runtime.string())))
        << run.all_text();
    EXPECT_EQ(mode_string(places.runtime.string()), "drwx------");
    EXPECT_EQ(mode_string(sock_), "srw-------");
    ASSERT_EQ(::kill(run.pid(), SIGTERM), 0);
    EXPECT_EQ(run.wait_exit(testwait::kGenerous), 0) << run.all_text();
  }
  fs::remove_all(places.runtime);

  auto o = opts();
  o.home = home_.path() + "/" + std::string(5000, 'h');
  DaemonRun run(o);
  EXPECT_EQ(run.wait_exit(testwait::kGenerous), 1) << run.all_text();
  auto lines = run.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().rfind("[zr-daemon] cannot create support dir ", 0), 0u) << lines.back();
}

TEST_F(ServiceTest, OrphanedServiceShutsDownWithinFourSeconds) {
  // As a subreaper this test adopts the orphan: its new parent is not 1,
  // which the watch must notice all the same.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  auto o = opts();
  // The parent stays until the test lets it go.
  o.bash_script = "\"$ZR_DAEMON\" & " + until_go();
  DaemonRun run(o);
  ASSERT_TRUE(run.wait_for_line("listening on")) << run.all_text();
  // Once five ticks were published (a few stored, the rest pending).
  ASSERT_TRUE(testwait::until([&] { return published_ticks() >= 5; }, testwait::kGenerous, 100ms));
  go();
  EXPECT_EQ(run.wait_exit(testwait::kGenerous), 0);  // bash
  const auto parent_gone = std::chrono::steady_clock::now();
  ASSERT_TRUE(run.wait_for_line("[zr-daemon] parent gone — shutting down")) << run.all_text();
  // The adopted service is now our child: reap it.
  int st = 0;
  pid_t reaped = 0;
  while (std::chrono::steady_clock::now() - parent_gone < testwait::kGenerous) {
    reaped = ::waitpid(-1, &st, WNOHANG);
    if (reaped > 0) break;
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_GT(reaped, 0) << run.all_text();
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  // About 4 s on an idle machine (measured by tests/lab/host-acceptance);
  // the bound leaves room for a loaded one.
  EXPECT_LT(std::chrono::steady_clock::now() - parent_gone, 10s);
  // Every tick published before, and flushed on the way out.
  EXPECT_GE(query_int("SELECT COUNT(*) FROM measurements"), 5) << run.all_text();
}

// The process id at the other end of the service's socket.
pid_t service_pid(const std::string& sock) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ucred cred{};
  socklen_t len = sizeof cred;
  pid_t pid = -1;
  if (testsock::connect_unix(fd, sock) == 0 &&
      ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0) {
    pid = cred.pid;
  }
  ::close(fd);
  return pid;
}

TEST_F(ServiceTest, ApplicationGoneWithItsPipeStillEndsWithStatusZero) {
  // The application dies: the service's standard error is a pipe nobody
  // reads any more, and its parent is gone. Writing the shutdown line must
  // not kill the service (SIGPIPE) before its final flush.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  auto o = opts();
  o.bash_script = "exec 2> >(" + until_go() + "); \"$ZR_DAEMON\" & " + until_go();
  DaemonRun run(o);
  ASSERT_TRUE(wait_serving()) << run.all_text();
  const pid_t pid = service_pid(sock());
  ASSERT_GT(pid, 0);
  go();  // the reader of its standard error and its parent end
  EXPECT_EQ(run.wait_exit(testwait::kGenerous), 0);  // bash
  // Adopted by this process once bash is gone.
  int st = 0;
  pid_t reaped = 0;
  for (auto deadline = std::chrono::steady_clock::now() + testwait::kGenerous;
       reaped != pid && std::chrono::steady_clock::now() < deadline;) {
    reaped = ::waitpid(pid, &st, WNOHANG);
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_EQ(reaped, pid);
  EXPECT_TRUE(WIFEXITED(st)) << "ended by signal " << (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
  EXPECT_EQ(WIFEXITED(st) ? WEXITSTATUS(st) : -1, 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// Hardening: the service under a hostile or faulty environment.

TEST_F(ServiceTest, InterruptAndHangUpFlushLikeTermination) {
  for (const auto& [signal, name] : {std::pair{SIGINT, "SIGINT"}, std::pair{SIGHUP, "SIGHUP"}}) {
    SCOPED_TRACE(name);
    DaemonRun run(opts());
    ASSERT_TRUE(wait_serving()) << run.all_text();
    // Some ticks published, the newest ones still waiting in the engine for
    // their batch.
    korvanelle::v1::Request req;
    req.set_id(7);
    req.mutable_get_event_backlog()->set_since_seq(0);
    std::vector<uint64_t> ticks;
    testwait::until(
        [&] {
          ticks.clear();
          if (auto answer = round_trip(req)) {
            for (const auto& e : answer->events().events()) {
              if (e.has_measurement_tick()) ticks.push_back(e.measurement_tick().measurement().ts());
            }
          }
          return ticks.size() >= 5;
        },
        testwait::kGenerous, 100ms);
    ASSERT_GE(ticks.size(), 5u) << run.all_text();
    ASSERT_EQ(::kill(run.pid(), signal), 0);
    EXPECT_EQ(run.wait_exit(testwait::kGenerous), 0) << run.all_text();
    EXPECT_TRUE(run.wait_for_line(std::string("[zr-daemon] ") + name + " — flushing and shutting down", 1s))
        << run.all_text();
    std::string list;
    for (uint64_t ts : ticks) list += (list.empty() ? "" : ",") + std::to_string(ts);
    EXPECT_EQ(query_int("SELECT COUNT(DISTINCT ts) FROM measurements WHERE ts IN (" + list + ")"),
              static_cast<int64_t>(std::set<uint64_t>(ticks.begin(), ticks.end()).size()))
        << run.all_text();
  }
}

TEST_F(ServiceTest, DeletedLockFileDoesNotLetASecondServiceIn) {
  DaemonRun first(opts());
  ASSERT_TRUE(wait_serving()) << first.all_text();
  ASSERT_TRUE(fs::remove(dir() + "/zr.lock"));
  DaemonRun second(opts());
  EXPECT_EQ(second.wait_exit(10s), 0) << second.all_text();
  EXPECT_EQ(second.all_text(),
            "[zr-daemon] another instance already holds " + q(dir() + "/zr.lock") + " — exiting\n");
  EXPECT_TRUE(first.running());
  EXPECT_EQ(service_pid(sock()), first.pid());
}

TEST_F(ServiceTest, ForeignOrOpenSupportFolderIsRefused) {
  const uid_t other = 65534;
  const std::string library = home_.path() + "/.local";
  const std::string parent = library + "/share";
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string reason;
  } cases[] = {
      {"folder of another user", [&] { ASSERT_EQ(::chown(dir().c_str(), other, other), 0); },
       "owned by uid 65534, not " + std::to_string(::geteuid())},
      {"folder writable by others", [&] { ASSERT_EQ(::chmod(dir().c_str(), 0777), 0); },
       "writable by group or others (mode 0777)"},
      {"folder writable by its group", [&] { ASSERT_EQ(::chmod(dir().c_str(), 0770), 0); },
       "writable by group or others (mode 0770)"},
      {"parent of another user", [&] { ASSERT_EQ(::chown(parent.c_str(), other, other), 0); },
       q(parent) + " above it is owned by uid 65534"},
      {"parent writable by anyone", [&] { ASSERT_EQ(::chmod(library.c_str(), 0777), 0); },
       q(library) + " above it is writable by others"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(library);
    fs::create_directories(dir());
    fs::permissions(library, fs::perms::owner_all);
    fs::permissions(parent, fs::perms::owner_all);
    fs::permissions(dir(), fs::perms::owner_all);
    c.make();
    DaemonRun run(opts());
    EXPECT_EQ(run.wait_exit(10s), 1) << run.all_text();
    EXPECT_EQ(run.all_text(), "[zr-daemon] refusing support folder " + q(dir()) + ": " + c.reason + "\n");
    EXPECT_FALSE(fs::exists(dir() + "/zr.sqlite"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(sock())));
  }
  // A parent writable by anyone but sticky, like /tmp, is fine.
  fs::remove_all(library);
  fs::create_directories(dir());
  fs::permissions(library, fs::perms::all | fs::perms::sticky_bit);
  {
    DaemonRun run(opts());
    EXPECT_TRUE(wait_serving()) << run.all_text();
  }
  // The runtime folder is held to the same rule.
  const std::string run_dir = home_.path() + "/run";
  fs::create_directories(run_dir + "/Korvanelle");
  fs::permissions(run_dir, fs::perms::owner_all);
  fs::permissions(run_dir + "/Korvanelle", fs::perms::all);
  auto o = opts();
  o.env.push_back("XDG_RUNTIME_DIR=" + run_dir);
  DaemonRun run(o);
  EXPECT_EQ(run.wait_exit(10s), 1) << run.all_text();
  EXPECT_EQ(run.all_text(), "[zr-daemon] refusing support folder " + q(run_dir + "/Korvanelle") +
                                ": writable by group or others (mode 0777)\n");
}

TEST_F(ServiceTest, StoreThatCannotBeWrittenEndsStartUp) {
  // As root every file is writable: run as an ordinary user.
  const uid_t user = 65534;
  const gid_t group = 65534;
  auto o = opts();
  o.uid = user;
  o.gid = group;
  ASSERT_EQ(::chown(home_.path().c_str(), user, group), 0);
  {
    DaemonRun first(o);
    ASSERT_TRUE(wait_serving()) << first.all_text();
    ASSERT_EQ(::kill(first.pid(), SIGTERM), 0);
    ASSERT_EQ(first.wait_exit(10s), 0) << first.all_text();
  }
  // Not root, so the file's mode is what counts.
  fs::permissions(dir() + "/zr.sqlite", fs::perms::owner_read);
  DaemonRun run(o);
  EXPECT_EQ(run.wait_exit(10s), 1) << run.all_text();
  auto lines = run.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(),
            "[zr-daemon] failed to open store: database is not writable: SQLite error: attempt to write a "
            "readonly database")
      << run.all_text();
  // Said once, at start-up, before anything was tried and lost.
  EXPECT_EQ(run.all_text().find("store write failed"), std::string::npos) << run.all_text();
  EXPECT_EQ(run.all_text().find("listening on"), std::string::npos) << run.all_text();
}

TEST_F(ServiceTest, SlowNameLookupsDelayOnlyTheirOwnConnections) {
  DaemonRun run(silent_network());
  ASSERT_TRUE(wait_serving()) << run.all_text();

  // Every measurement tick, as it arrives.
  using Clock = std::chrono::steady_clock;
  std::mutex mu;
  std::vector<Clock::time_point> ticks;
  std::atomic<bool> stop{false};
  const int sub = subscribe(1s);
  ASSERT_GE(sub, 0);
  std::thread reader([&] {
    std::string got;
    char buf[65536];
    while (!stop) {
      ssize_t n = ::read(sub, buf, sizeof buf);
      if (n == 0) return;
      if (n < 0) continue;
      got.append(buf, static_cast<size_t>(n));
      while (got.size() >= 4) {
        const size_t len = zr::frame::read_length(reinterpret_cast<const unsigned char*>(got.data()));
        if (got.size() < 4 + len) break;
        korvanelle::v1::Envelope env;
        if (env.ParseFromString(got.substr(4, len)) && env.has_event() && env.event().has_measurement_tick()) {
          std::lock_guard lock(mu);
          ticks.push_back(Clock::now());
        }
        got.erase(0, 4 + len);
      }
    }
  });
  auto ticks_between = [&](Clock::time_point from, Clock::time_point to) {
    std::lock_guard lock(mu);
    std::vector<Clock::time_point> out;
    for (auto t : ticks) {
      if (t >= from && t <= to) out.push_back(t);
    }
    return out;
  };
  ASSERT_TRUE(testwait::until([&] { return ticks_between(Clock::time_point{}, Clock::now()).size() >= 5; }));

  // 64 clients change the custom target to names that never resolve.
  constexpr int kClients = 64;
  std::vector<std::optional<Clock::time_point>> answered(kClients);
  std::vector<std::optional<korvanelle::v1::Response>> answers(kClients);
  std::atomic<int> sent{0};
  std::vector<std::thread> clients;
  const auto load_start = Clock::now();
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] {
      korvanelle::v1::Request req;
      req.set_id(100 + i);
      auto* t = req.mutable_update_settings()->mutable_patch()->mutable_custom_target();
      t->set_enabled(true);
      t->set_host("silent-" + std::to_string(i) + ".example");
      t->set_port(443);
      ++sent;
      answers[i] = round_trip(req, 300s);
      answered[i] = Clock::now();
    });
  }
  // Once the service has started looking names up (its queries leave through
  // the veth pair), the updates are in: the rest follow within microseconds.
  ASSERT_TRUE(testwait::until([&] { return sent == kClients && queries_sent(run.pid()) > 0; })) << run.all_text();

  // Another connection reads the settings meanwhile.
  korvanelle::v1::Request get;
  get.set_id(9);
  get.mutable_get_settings();
  const auto asked = Clock::now();
  auto settings = round_trip(get, 300s);
  const auto got_settings = Clock::now();
  for (auto& c : clients) c.join();
  stop = true;
  reader.join();
  ::close(sub);

  Clock::time_point first_update = Clock::time_point::max();
  Clock::time_point last_update{};
  for (int i = 0; i < kClients; ++i) {
    first_update = std::min(first_update, *answered[i]);
    last_update = std::max(last_update, *answered[i]);
  }
  auto ms = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
  // Ticks while every update was still waiting for its lookup.
  const auto during = ticks_between(load_start, first_update);
  long longest_gap = 0;
  for (size_t i = 1; i < during.size(); ++i) longest_gap = std::max(longest_gap, ms(during[i] - during[i - 1]));
  std::cout << "get_settings " << (settings ? "answered" : "not answered") << " after "
            << std::chrono::duration<double, std::milli>(got_settings - asked).count() << " ms; first of " << kClients << " updates answered after " << ms(first_update - load_start)
            << " ms, last after " << ms(last_update - load_start) << " ms; " << during.size()
            << " ticks meanwhile, longest gap " << longest_gap << " ms\n";

  ASSERT_TRUE(settings.has_value()) << run.all_text();
  EXPECT_TRUE(settings->has_config());
  for (int i = 0; i < kClients; ++i) {
    ASSERT_TRUE(answers[i].has_value()) << i;
    EXPECT_TRUE(answers[i]->has_config()) << answers[i]->DebugString();
  }
  // The settings were answered while every lookup was still pending.
  EXPECT_LT(got_settings, first_update);
  // And the monitoring loop went on at its 200 ms period (half of it on a
  // loaded machine is still far from a stalled loop).
  EXPECT_GE(static_cast<long>(during.size()), ms(first_update - load_start) / 200 / 2);
  const auto lines = run.lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("did not resolve") != std::string::npos; }),
            kClients);
}

// Damaged pages in the middle of the file (old samples that no start-up
// query reads) are found at open by the quick check: the file is set aside
// with its -wal and -shm, a fresh one starts with the user's settings, and
// the status says so.
TEST_F(ServiceTest, DamagedPagesAreFoundAtOpenAndSetAsideWithTheSettingsKept) {
  const std::string db = dir() + "/zr.sqlite";
  {
    fs::create_directories(dir());
    auto s = zr::store::Store::open(db);
    ASSERT_TRUE(s.ok()) << s.error().text();
    auto config = zr::store::default_config();
    config.mutable_logs()->set_retention_hours(168);
    ASSERT_TRUE(zr::store::save_config_sync(*s, config).ok());
    const uint64_t old = zr::util::epoch_ms() - 50 * 3'600'000ull;
    ASSERT_TRUE(s->db()
                    .exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                          "INSERT INTO measurements (ts, latency_ms, jitter_ms, loss_pct) SELECT " +
                          std::to_string(old) + " + i * 200, 20, 1, 0 FROM n")
                    .ok());
  }
  ASSERT_TRUE(zr::store::testing::damage_leaf_page(db, "measurements", 20));
  DaemonRun run(opts());
  ASSERT_TRUE(wait_serving()) << run.all_text();
  EXPECT_TRUE(run.wait_for_line(
      "[zr-daemon] store open failed (SQLite error: database disk image is malformed"))
      << run.all_text();
  EXPECT_TRUE(run.wait_for_line("[zr-daemon] retention: 168h")) << run.all_text();
  std::vector<std::string> asides;  // the main file's aside name (its -wal and -shm follow it)
  for (const auto& e : fs::directory_iterator(dir())) {
    const std::string name = e.path().filename();
    if (name.rfind("zr.sqlite.corrupt-", 0) == 0 && name.find("-wal") == std::string::npos &&
        name.find("-shm") == std::string::npos) {
      asides.push_back(name);
    }
  }
  ASSERT_EQ(asides.size(), 1u) << run.all_text();

  korvanelle::v1::Request req;
  req.set_id(3);
  req.mutable_get_current_status();
  auto answer = round_trip(req);
  ASSERT_TRUE(answer.has_value()) << run.all_text();
  EXPECT_EQ(answer->status().store_problem(), "The damaged history was set aside; new history is being saved.");
  ASSERT_EQ(::kill(run.pid(), SIGTERM), 0);
  ASSERT_EQ(run.wait_exit(10s), 0) << run.all_text();
  EXPECT_GT(query_int("SELECT COUNT(*) FROM measurements"), 0);
  EXPECT_EQ(
      query_int("SELECT COUNT(*) FROM measurements WHERE ts < " + std::to_string(zr::util::epoch_ms() - 3'600'000)), 0);
}

// A page damaged while the service runs is found by the first read of it
// (here the sweep's, once a shorter retention makes it read those rows): the
// file is set aside at once, the service goes on with a fresh one that keeps
// the settings, and the status says so.
TEST_F(ServiceTest, APageDamagedWhileRunningIsSetAsideAtTheFirstReadOfIt) {
  const std::string db = dir() + "/zr.sqlite";
  {
    fs::create_directories(dir());
    auto s = zr::store::Store::open(db);
    ASSERT_TRUE(s.ok()) << s.error().text();
    const uint64_t old = zr::util::epoch_ms() - 20 * 3'600'000ull;
    ASSERT_TRUE(
        s->db()
            .exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                  "INSERT INTO measurements (ts, latency_ms, jitter_ms, loss_pct) SELECT " +
                  std::to_string(old) + " + i * 200, 20, 1, 0 FROM n")
            .ok());
    auto config = zr::store::default_config();
    config.mutable_logs()->set_retention_hours(168);  // nothing of it is old enough to go
    ASSERT_TRUE(zr::store::save_config_sync(*s, config).ok());
  }
  auto o = opts();
  o.env.push_back("ZR_SWEEP_PERIOD_MS=300");
  DaemonRun run(o);
  ASSERT_TRUE(wait_serving()) << run.all_text();
  ASSERT_TRUE(zr::store::testing::damage_leaf_page(db, "measurements", 20));
  korvanelle::v1::Request shorter;
  shorter.set_id(2);
  shorter.mutable_update_settings()->mutable_patch()->mutable_logs()->set_retention_hours(3);
  ASSERT_TRUE(round_trip(shorter).has_value());
  ASSERT_TRUE(run.wait_for_line("[zr-daemon] store: the database is damaged; moved it aside to " +
                                db + ".corrupt-"))
      << run.all_text();
  korvanelle::v1::Request req;
  req.set_id(3);
  req.mutable_get_current_status();
  auto answer = round_trip(req);
  ASSERT_TRUE(answer.has_value()) << run.all_text();
  EXPECT_EQ(answer->status().store_problem(), "The damaged history was set aside; new history is being saved.");
  // Once: the sweeps after it find a sound database.
  req.set_id(4);
  req.mutable_get_settings();
  answer = round_trip(req);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->config().logs().retention_hours(), 3u);
  std::string all = run.all_text();
  EXPECT_EQ(all.find("the database is damaged"), all.rfind("the database is damaged")) << all;
  EXPECT_EQ(all.find("retention sweep error"), std::string::npos) << all;
}

TEST_F(ServiceTest, OversizedTextsAreRefusedAndTheSettingsStayReadable) {
  DaemonRun run(opts());
  ASSERT_TRUE(wait_serving()) << run.all_text();
  const std::string huge(9'000'000, 'x');
  struct Case {
    const char* field;
    size_t limit;
    std::function<void(korvanelle::v1::Request&)> fill;
  } cases[] = {
      {"custom_target.label", 256,
       [&](korvanelle::v1::Request& r) {
         r.mutable_update_settings()->mutable_patch()->mutable_custom_target()->set_label(huge);
       }},
      {"monitoring.primary_target", 253,
       [&](korvanelle::v1::Request& r) {
         r.mutable_update_settings()->mutable_patch()->mutable_monitoring()->set_primary_target(huge);
       }},
      {"context.name", 256,
       [&](korvanelle::v1::Request& r) { r.mutable_set_network_context()->mutable_context()->set_name(huge); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    korvanelle::v1::Request req;
    req.set_id(5);
    c.fill(req);
    auto answer = round_trip(req, 30s);
    ASSERT_TRUE(answer.has_value()) << run.all_text();
    EXPECT_EQ(answer->error_detail().code(), korvanelle::v1::ERROR_CODE_INTERNAL);
    EXPECT_EQ(answer->error(), std::string(c.field) + " is too long: 9000000 bytes (at most " +
                                   std::to_string(c.limit) + ")");
  }
  // Nothing of it was kept: the settings and the status read as before.
  korvanelle::v1::Request get;
  get.set_id(6);
  get.mutable_get_settings();
  auto settings = round_trip(get, 30s);
  ASSERT_TRUE(settings.has_value()) << run.all_text();
  EXPECT_LT(settings->ByteSizeLong(), 4096u);
  EXPECT_EQ(settings->config().custom_target().label(), "");
  korvanelle::v1::Request status;
  status.set_id(7);
  status.mutable_get_current_status();
  auto live = round_trip(status, 30s);
  ASSERT_TRUE(live.has_value());
  EXPECT_LT(live->ByteSizeLong(), 4096u);
  EXPECT_EQ(run.all_text().find("connection error"), std::string::npos) << run.all_text();
}
