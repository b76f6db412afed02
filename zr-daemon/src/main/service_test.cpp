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

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "korvanelle/v1/korvanelle.pb.h"
#include "frame/frame.h"
#include "main/daemon_runner.h"
#include "store/config.h"
#include "store/db.h"
#include "store/store.h"
#include "util/clock.h"
#include "wait_until.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using daemon_main::testing::DaemonRun;
using daemon_main::testing::TempHome;

namespace {

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!daemon_main::testing::can_isolate_network()) {
      GTEST_SKIP() << "needs root to run the service in a network namespace";
    }
    ASSERT_FALSE(home_.path().empty());
  }

  daemon_main::testing::RunOptions opts() const { return {home_.path(), {}, std::nullopt}; }
  std::string dir() const { return home_.support_dir(); }
  std::string sock() const { return dir() + "/zr.sock"; }
  std::string q(const std::string& p) const { return "\"" + p + "\""; }

  static bool connects(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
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

  // Sends one request and reads its answer; nullopt on any failure.
  std::optional<korvanelle::v1::Response> round_trip(const korvanelle::v1::Request& request) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, sock().c_str(), sizeof a.sun_path - 1);
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::optional<korvanelle::v1::Response> out;
    korvanelle::v1::Envelope env;
    *env.mutable_request() = request;
    auto bytes = frame::encode_frame(env);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && bytes.ok() &&
        ::write(fd, bytes->data(), bytes->size()) == static_cast<ssize_t>(bytes->size())) {
      std::string got;
      char buf[65536];
      ssize_t n;
      while ((n = ::read(fd, buf, sizeof buf)) > 0) {
        got.append(buf, static_cast<size_t>(n));
        if (got.size() >= 4 &&
            got.size() >= 4 + frame::read_length(reinterpret_cast<const unsigned char*>(got.data()))) {
          korvanelle::v1::Envelope reply;
          if (reply.ParseFromString(got.substr(4)) && reply.has_response()) out = reply.response();
          break;
        }
      }
    }
    ::close(fd);
    return out;
  }

  // Names of the database's tables or indexes, sorted, comma-separated.
  std::string schema_names(const std::string& type) const {
    auto db = store::Db::open(dir() + "/zr.sqlite", SQLITE_OPEN_READONLY);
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
    auto opened = store::Store::open(dir() + "/zr.sqlite");
    ASSERT_TRUE(opened.ok()) << opened.error().text();
    auto st = opened->db().exec(sql);
    ASSERT_TRUE(st.ok()) << st.error().text();
  }

  int64_t query_int(const std::string& sql) {
    auto db = store::Db::open(dir() + "/zr.sqlite", SQLITE_OPEN_READONLY);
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
};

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
            "idx_incidents_start_ts,idx_lag_markers_session,idx_measurements_hour_net,"
            "idx_measurements_ts,idx_measurements_ts_values,idx_sessions_bundle,idx_sessions_start_ts");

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
  // Neither file is removed: the lock vanishes with the process and the
  // next start replaces the socket.
  EXPECT_EQ(mode_string(sock()), "srw-------");
  EXPECT_TRUE(fs::exists(dir() + "/zr.lock"));
}

TEST_F(ServiceTest, TerminationStoresEverySampleThatWasPublished) {
  DaemonRun run(opts());
  ASSERT_TRUE(wait_serving()) << run.all_text();
  // Every tick published so far has its sample either stored or pending in
  // the engine; the last batch leaves only with the shutdown flush. Taken
  // once the backlog holds at least five ticks (and a stored batch, at one
  // a second), however slowly the service ticks.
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
    return ticks >= 5 && query_int("SELECT COUNT(*) FROM measurements") > 0;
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
  const uint64_t start = util::epoch_ms() - 60'000;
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
  const int64_t now = static_cast<int64_t>(util::epoch_ms());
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
    auto opened = store::Store::open(dir() + "/zr.sqlite");
    ASSERT_TRUE(opened.ok());
    korvanelle::v1::Config config = handler::default_config();
    config.mutable_logs()->set_retention_hours(48);
    ASSERT_TRUE(handler::save_config_sync(*opened, config).ok());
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

  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, sock().c_str(), sizeof a.sun_path - 1);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  timeval tv{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  korvanelle::v1::Envelope sub;
  sub.mutable_request()->set_id(1);
  sub.mutable_request()->mutable_subscribe()->set_since_seq(0);
  auto bytes = frame::encode_frame(sub);
  ASSERT_TRUE(bytes.ok());
  ASSERT_EQ(::write(fd, bytes->data(), bytes->size()), static_cast<ssize_t>(bytes->size()));
  auto next = [&]() -> std::optional<korvanelle::v1::Envelope> {
    unsigned char header[4];
    if (::recv(fd, header, 4, MSG_WAITALL) != 4) return std::nullopt;
    std::string body(frame::read_length(header), '\0');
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

TEST_F(ServiceTest, OverLongHomeFailsCleanly) {
  // The socket path no longer fits a socket address; then no path fits at all.
  struct Case {
    const char* name;
    size_t extra;
    std::string line_start;
  } cases[] = {
      {"socket path too long", 80, "[zr-daemon] server error: I/O error: File name too long"},
      {"folder path too long", 5000, "[zr-daemon] cannot create support dir "},
  };
  for (const auto& c : cases) {
    const std::string home = home_.path() + "/" + std::string(c.extra, 'h');
    auto o = opts();
    o.home = home;
    DaemonRun run(o);
    EXPECT_EQ(run.wait_exit(testwait::kGenerous), 1) << c.name << "\n" << run.all_text();
    auto lines = run.lines();
    ASSERT_FALSE(lines.empty()) << c.name;
    EXPECT_EQ(lines.back().rfind(c.line_start, 0), 0u) << c.name << ": " << lines.back();
  }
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
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, sock.c_str(), sizeof a.sun_path - 1);
  ucred cred{};
  socklen_t len = sizeof cred;
  pid_t pid = -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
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
