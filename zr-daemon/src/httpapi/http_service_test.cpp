// The endpoint inside the running service: each case runs zr-daemon in a
// network namespace of its own (loopback only) with a temporary HOME, and
// talks HTTP to it from a thread that joins that namespace. Needs root;
// skipped otherwise.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "daemon_main/testing/daemon_runner.h"
#include "httpapi/request.h"
#include "korvanelle/v1/korvanelle.pb.h"
#include "store/config.h"
#include "store/store.h"
#include "unix_socket.h"
#include "wait_until.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using zr::daemon_main::testing::DaemonRun;
using zr::daemon_main::testing::TempHome;

// The first case compares this list with the keys of the reply in order, so a key that is added,
// dropped, renamed or moved fails it.
const std::vector<std::string> kKeys = {
    "state", "net_state", "health", "latency_ms", "jitter_ms", "loss_pct",
    "current_loss_run", "ewma_loss", "internet_controls_up", "internet_controls_total",
    "uptime_ms", "monitoring_paused", "verdict", "culprit", "confidence", "incident_active",
    "server_present", "server_label", "server_probe_state", "server_state",
    "server_latency_ms", "server_jitter_ms", "server_loss_pct", "engine_version",
};

// Runs `fn` on a thread inside the network namespace of process `pid`;
// sockets it opens belong to that namespace.
void in_netns_of(pid_t pid, const std::function<void()>& fn) {
  // The open descriptor is what setns needs, and it also keeps the namespace alive until the
  // thread has joined it, even if the process ends in between.
  int ns = ::open(("/proc/" + std::to_string(pid) + "/ns/net").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(ns, 0);
  bool joined = false;
  // setns moves only the calling thread, so a short-lived thread joins the namespace and the
  // test's own thread stays where it was.
  std::thread t([&] {
    joined = ::setns(ns, CLONE_NEWNET) == 0;
    // When joining fails, `fn` is not run at all; otherwise its requests would go to whatever
    // listens on that port outside the namespace.
    if (joined) fn();
  });
  // The join has to come before `joined` is read and `ns` is closed, since the thread uses both by
  // reference. It also keeps the callers' by-reference captures valid.
  t.join();
  ::close(ns);
  // A failed ASSERT returns from this helper only, so the calling test is marked failed but goes
  // on with its next statement.
  ASSERT_TRUE(joined);
}

// Returns a connected loopback socket that the caller must close, or -1 when the connection fails.
int tcp_connect(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The limit of 5 s holds for each recv, not for a whole exchange: a silent server makes recv
  // return -1, which ends the read loops below.
  timeval tv{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends `raw` and reads until the server closes; "" when nothing listens.
std::string send_raw(uint16_t port, const std::string& raw) {
  int fd = tcp_connect(port);
  if (fd < 0) return "";
  ::send(fd, raw.data(), raw.size(), MSG_NOSIGNAL);
  std::string out;
  char buf[8192];
  // The loop ends at 0 (the peer closed) as well as at -1 (timeout or error), so a reply cut short
  // is returned as far as it came.
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) out.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return out;
}

// `target` goes into the request line as it stands, without escaping, so a case can send percent
// signs and malformed queries unchanged.
std::string get(uint16_t port, const std::string& target) {
  return send_raw(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

// Keeps the four bytes of the blank line, so the result can be compared whole with what
// format_head builds.
std::string head_of(const std::string& r) { return r.substr(0, r.find("\r\n\r\n") + 4); }
std::string body_of(const std::string& r) {
  size_t at = r.find("\r\n\r\n");
  // A reply without a blank line, such as the "" send_raw gives when nothing listens, has an empty
  // body.
  return at == std::string::npos ? "" : r.substr(at + 4);
}

std::string mode_of(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "missing";
  char buf[8];
  // The mask leaves the nine permission bits, at most three octal digits: a file of mode 0100600
  // gives "600".
  std::snprintf(buf, sizeof buf, "%o", st.st_mode & 0777);
  return buf;
}

// A file that cannot be opened reads as "", so the checks of the token's length also catch a
// missing file.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// True when the service answers a status request on its socket at `path`
// (a connection alone would succeed from the kernel's backlog even while
// the service cannot serve it).
bool socket_answers(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  timeval tv{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  bool answered = false;
  if (testsock::connect_unix(fd, path) == 0) {
    korvanelle::v1::Envelope env;
    env.mutable_request()->set_id(7);
    // Calling the mutable accessor is enough to mark the request's empty message as present; there
    // is nothing to fill in.
    env.mutable_request()->mutable_get_current_status();
    const std::string body = env.SerializeAsString();
    // A frame is the body's length in four bytes, in network byte order, followed by the
    // serialized envelope. The reply is read the same way.
    const uint32_t len = htonl(static_cast<uint32_t>(body.size()));
    std::string frame(reinterpret_cast<const char*>(&len), 4);
    frame += body;
    ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
    std::string in;
    char buf[4096];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) {
      in.append(buf, static_cast<size_t>(n));
      // A stream socket may deliver a frame in pieces, so the loop collects bytes until the length
      // and then the body are there: a body of 20 bytes needs 24 in `in`.
      if (in.size() < 4) continue;
      uint32_t want = 0;
      std::memcpy(&want, in.data(), 4);
      want = ntohl(want);
      if (in.size() < 4 + want) continue;
      korvanelle::v1::Envelope reply;
      // Only a reply that parses and carries a status counts. An error reply, a timeout or an
      // early close leaves the answer false.
      answered = reply.ParseFromString(in.substr(4, want)) && reply.response().has_status();
      break;
    }
  }
  ::close(fd);
  return answered;
}

class HttpService : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test's body from running, so no case has to check for root itself.
    if (!zr::daemon_main::testing::can_isolate_network()) {
      GTEST_SKIP() << "needs root to run the service in a network namespace";
    }
  }

  std::string dir(const TempHome& h) const { return h.support_dir(); }

  // Stores a configuration whose stream section is `enabled` at `port`.
  void seed_stream(const TempHome& h, bool enabled, uint32_t port) {
    // Has to run before the service is started on this home, so that the stored section is there
    // when it reads its configuration. `port` is wider than 16 bits so that a case can store a
    // value no socket could use.
    korvanelle::v1::Config config;
    config.set_schema_version(1);
    config.mutable_stream()->set_enabled(enabled);
    config.mutable_stream()->set_port(port);
    // SQLite creates a missing database file but not the directory it lies in.
    fs::create_directories(dir(h));
    auto opened = zr::store::Store::open(dir(h) + "/zr.sqlite");
    ASSERT_TRUE(opened.ok()) << opened.error().text();
    auto saved = zr::store::save_config_sync(*opened, config);
    ASSERT_TRUE(saved.ok()) << saved.error().text();
  }

  zr::daemon_main::testing::RunOptions opts(const TempHome& h, std::vector<std::string> env = {}) {
    return {h.path(), std::move(env), std::nullopt};
  }

  // GoogleTest builds a new fixture object for each test, so no token file or database carries
  // over from one case to the next.
  TempHome home_;
};

TEST_F(HttpService, TokenFromTheFileAndTheExactAnswers) {
  // Port 0 in the configuration stands for the default: the service is expected on 8787.
  seed_stream(home_, true, 0);
  DaemonRun run(opts(home_));
  ASSERT_TRUE(run.wait_for_line("[zr-daemon] protected http api on 127.0.0.1:8787"))
      << run.all_text();
  const std::string file = dir(home_) + "/stream-token";
  const std::string token = read_file(file);
  ASSERT_EQ(token.size(), 48u);
  EXPECT_EQ(mode_of(file), "600");
  // With a timeout of zero there is no further waiting: the URL line must be out by now.
  EXPECT_TRUE(run.wait_for_line(
      "[zr-daemon] manual stream URL: http://127.0.0.1:8787/overlay?token=" + token, 0s))
      << run.all_text();

  std::string upper = token;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string denied = "missing or invalid token";
  in_netns_of(run.pid(), [&] {
    // The token is found behind another parameter, so its place in the query does not matter.
    std::string r = get(8787, "/status.json?a=1&token=" + token);
    // The expected head is built from the length of the body that arrived, so a head announcing
    // another length fails.
    EXPECT_EQ(head_of(r), zr::httpapi::format_head("200 OK", "application/json; charset=utf-8",
                                               body_of(r).size()));
    // ordered_json keeps the keys as they were sent; the plain json type sorts them, and the order
    // could not be checked.
    auto doc = nlohmann::ordered_json::parse(body_of(r));
    std::vector<std::string> keys;
    for (const auto& [k, v] : doc.items()) keys.push_back(k);
    EXPECT_EQ(keys, kKeys);

    EXPECT_EQ(body_of(get(8787, "/status.json")), denied);
    EXPECT_EQ(body_of(get(8787, "/status.json?token=" + upper)), denied);
    EXPECT_EQ(body_of(get(8787, "/status.json?token=%" + std::to_string(int(token[0])) +
                                    token.substr(1))),
              denied);
    // With the token an unknown path is "not found", and the slash at the end makes this one
    // unknown. Without the token, as in the next line, an unknown path gets the same denial as a
    // real one, so the answer does not tell which paths exist.
    EXPECT_EQ(body_of(get(8787, "/overlay/?token=" + token)), "not found");
    EXPECT_EQ(body_of(get(8787, "/nope")), denied);
    EXPECT_EQ(body_of(send_raw(8787, "GET\r\n\r\n")), denied);
    EXPECT_NE(body_of(get(8787, "/overlay?token=" + token)).find(token), std::string::npos);
  });
}

TEST_F(HttpService, EnvironmentTokenIsUsedExactlyAsGiven) {
  seed_stream(home_, true, 8080);
  // Forty characters with capitals, unlike the 48 lowercase hex digits the service makes itself,
  // so a token that was replaced or changed in case would show.
  const std::string token = std::string(24, 'A') + std::string(16, '7');
  DaemonRun run(opts(home_, {"ZR_STREAM_TOKEN=" + token}));
  ASSERT_TRUE(run.wait_for_line("[zr-daemon] protected http api on 127.0.0.1:8080"))
      << run.all_text();
  EXPECT_EQ(run.all_text().find("manual stream URL"), std::string::npos);
  // A token from the environment is neither written to the file nor printed in a URL.
  EXPECT_FALSE(fs::exists(dir(home_) + "/stream-token"));
  std::string lower = token;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  in_netns_of(run.pid(), [&] {
    EXPECT_EQ(get(8080, "/status.json?token=" + token).substr(0, 15), "HTTP/1.1 200 OK");
    EXPECT_EQ(body_of(get(8080, "/status.json?token=" + lower)), "missing or invalid token");
  });
}

TEST_F(HttpService, ShortTokenFileIsReplaced) {
  seed_stream(home_, true, 0);
  const std::string file = dir(home_) + "/stream-token";
  // The directory exists because seed_stream made it, and the temporary stream is closed at the
  // end of this statement, so the text is in the file before the service starts. The characters
  // are valid hex digits; only the length is wrong.
  std::ofstream(file) << std::string(31, '5');
  DaemonRun run(opts(home_));
  ASSERT_TRUE(run.wait_for_line("[zr-daemon] protected http api on 127.0.0.1:8787"))
      << run.all_text();
  const std::string token = read_file(file);
  EXPECT_EQ(token.size(), 48u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(mode_of(file), "600");
}

// 65536 + 8080 must not turn into 8080 (or 65536 into "any port"): it is
// capped, as the application shows it.
TEST_F(HttpService, PortBeyondSixteenBitsIsCappedAsTheApplicationShowsIt) {
  // 73616 in all, whose low 16 bits are 8080; a plain narrowing would listen there instead of on
  // 65535.
  seed_stream(home_, true, 65536 + 8080);
  DaemonRun run(opts(home_));
  EXPECT_TRUE(run.wait_for_line("[zr-daemon] protected http api on 127.0.0.1:65535"))
      << run.all_text();
}

TEST_F(HttpService, DisabledStreamStartsNoEndpoint) {
  seed_stream(home_, false, 0);
  DaemonRun run(opts(home_));
  // Waiting for this line first gives the absence checks below their meaning: in output read too
  // early the lines would be missing anyway.
  ASSERT_TRUE(run.wait_for_line("[zr-daemon] listening on")) << run.all_text();
  const std::string text = run.all_text();
  EXPECT_EQ(text.find("http api"), std::string::npos) << text;
  EXPECT_EQ(text.find("stream URL"), std::string::npos) << text;
  in_netns_of(run.pid(), [&] { EXPECT_EQ(tcp_connect(8787), -1); });
}

// Idle connections from another local user must not keep the page, the
// status document or the socket from answering.
TEST_F(HttpService, FiveHundredIdleConnectionsLockNobodyOut) {
  seed_stream(home_, true, 0);
  DaemonRun run(opts(home_, {"ZR_STREAM_TOKEN=" + std::string(48, 'c')}));
  ASSERT_TRUE(run.wait_for_line("[zr-daemon] protected http api on 127.0.0.1:8787"))
      << run.all_text();
  ASSERT_TRUE(run.wait_for_line("[zr-daemon] listening on")) << run.all_text();
  in_netns_of(run.pid(), [&] {
    std::vector<int> idle;
    for (int i = 0; i < 500; ++i) idle.push_back(tcp_connect(8787));
    // Gives the service time to take in the idle connections before the clock starts.
    std::this_thread::sleep_for(200ms);
    // Held out, a request would wait for the idle ones' 5 s read deadline;
    // the bound leaves a loaded machine room below that.
    auto t0 = Clock::now();
    EXPECT_EQ(get(8787, "/status.json?token=" + std::string(48, 'c')).substr(0, 15),
              "HTTP/1.1 200 OK");
    const auto http = Clock::now() - t0;
    t0 = Clock::now();
    EXPECT_TRUE(socket_answers(dir(home_) + "/zr.sock"));
    const auto sock = Clock::now() - t0;
    EXPECT_LT(http, 4s);
    EXPECT_LT(sock, 4s);
    std::printf("with 500 idle connections: status.json %lld ms, socket status %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(http).count()),
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(sock).count()));
    // The idle connections stay open until both answers are measured; closing them earlier would
    // free what the case means to keep occupied.
    for (int fd : idle) ::close(fd);
  });
}

// A second service (another HOME) on the same port, in the same namespace:
// it reports the failure and goes on serving its own socket.
TEST_F(HttpService, SecondServiceOnTheSamePortRunsWithoutTheEndpoint) {
  TempHome other;
  seed_stream(home_, true, 0);
  seed_stream(other, true, 0);
  // The first service runs in the background with its lines marked "first: ", which tells the two
  // outputs apart. The loop starts the second only once the port accepts connections, so it is
  // always the second that finds it taken. exec then puts the second service in the shell's place,
  // so the process the script ran as is that service.
  const std::string script =
      "HOME='" + home_.path() + "' \"$ZR_DAEMON\" 2>&1 | sed -u 's/^/first: /' >&2 &\n"
      "until (exec 3<>/dev/tcp/127.0.0.1/8787) 2>/dev/null; do sleep 0.05; done\n"
      "HOME='" + other.path() + "' exec \"$ZR_DAEMON\"\n";
  DaemonRun run({home_.path(), {"ZR_STREAM_TOKEN=" + std::string(48, 'd')}, script});
  ASSERT_TRUE(run.wait_for_line("first: [zr-daemon] protected http api on 127.0.0.1:8787"))
      << run.all_text();
  ASSERT_TRUE(run.wait_for_line("[zr-daemon] http api failed to start on 8787: Address already in use"))
      << run.all_text();
  ASSERT_TRUE(run.wait_for_line("[zr-daemon] listening on")) << run.all_text();
  std::this_thread::sleep_for(300ms);  // a window in which it must not end
  EXPECT_TRUE(run.running());
  EXPECT_TRUE(testwait::until([&] { return socket_answers(dir(other) + "/zr.sock"); },
                              testwait::kGenerous, 100ms))
      << run.all_text();
  // The first service's endpoint is unaffected.
  in_netns_of(run.pid(), [&] {
    EXPECT_EQ(get(8787, "/status.json?token=" + std::string(48, 'd')).substr(0, 15),
              "HTTP/1.1 200 OK");
  });
}

}  // namespace
