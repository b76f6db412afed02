/*
 * Runs the real listener on a kernel-chosen loopback port and talks to it with blocking sockets.
 * The fixture owns the io context, two threads that run it, the captured log and a counter of
 * status calls; a test calls start() first, and TearDown stops and joins the threads. The tests
 * cover exact answers, split and oversized requests, deadlines, eviction when full, concurrency, a
 * port conflict and descriptor exhaustion. Several rely on elapsed time, with margins for slow
 * machines.
 */
#include "httpapi/server.h"
#include "log_capture.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kToken = "0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string kDoc = "{\"state\":\"HEALTHY\"}";

// A plain blocking TCP client on 127.0.0.1.
class Client {
 public:
  // A failed connect is only recorded, for connected() to report.
  explicit Client(uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Bounds each recv to 10 seconds, so a server that never closes makes a test fail instead of
    // hang.
    timeval tv{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~Client() { ::close(fd_); }
  Client(const Client&) = delete;

  bool connected() const { return connected_; }
  void send(std::string_view bytes) {
    while (!bytes.empty()) {
      // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
      // would end the test process.
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }
  // Everything until the server closes; `reset` tells whether it ended in a
  // connection reset rather than an orderly close.
  std::string read_all(bool* reset = nullptr) {
    std::string out;
    char buf[4096];
    for (;;) {
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n > 0) {
        out.append(buf, static_cast<size_t>(n));
        continue;
      }
      // A receive time-out also ends the loop with n < 0, but its errno differs, so it is not
      // reported as a reset. Bytes received before the end are returned in every case.
      if (reset) *reset = n < 0 && errno == ECONNRESET;
      return out;
    }
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

std::string ok_response(const std::string& type, const std::string& body) {
  return zr::httpapi::format_head("200 OK", type, body.size()) + body;
}

class Endpoint : public ::testing::Test {
 protected:
  // Returns void because ASSERT_TRUE needs it. serve_site must come before the threads start: it
  // queues the accept loop, and run() returns at once on a context without work.
  void start(zr::httpapi::Limits limits = {}) {
    // The page carries the token, so a denied answer cannot be mistaken for it. The callback runs
    // on either io thread, which is why the counter is atomic.
    zr::httpapi::Site site{kToken, "<page " + kToken + ">", [this] {
                         ++status_calls_;
                         return kDoc;
                       }};
    auto port = zr::httpapi::serve_site(io_, 0, site, log_sink(), limits);
    ASSERT_TRUE(port.has_value());
    port_ = *port;
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  // The accept loop keeps run() busy, so stop() has to come before the joins. Joining here also
  // ends all handlers before the members they use are destroyed.
  void TearDown() override {
    io_.stop();
    for (auto& t : threads_) t.join();
  }
  zr::httpapi::LogFn log_sink() { return log_.sink(); }
  std::vector<std::string> lines() { return log_.lines(); }
  std::string exchange(std::string_view request) {
    Client c(port_);
    c.send(request);
    return c.read_all();
  }

  asio::io_context io_;
  std::vector<std::thread> threads_;
  uint16_t port_ = 0;
  std::atomic<int> status_calls_{0};
  testlog::LogCapture log_;
};

TEST_F(Endpoint, AnswersWithTheExactHeadAndBody) {
  start();
  EXPECT_EQ(exchange("GET /status.json?a=1&token=" + kToken + " HTTP/1.1\r\nHost: x\r\n\r\n"),
            ok_response("application/json; charset=utf-8", kDoc));
  EXPECT_EQ(exchange("GET /overlay?token=" + kToken + " HTTP/1.1\r\n\r\n"),
            ok_response("text/html; charset=utf-8", "<page " + kToken + ">"));
  // 24 is the length of "missing or invalid token".
  EXPECT_EQ(exchange("GET\r\n\r\n"),
            zr::httpapi::format_head("403 Forbidden", "text/plain; charset=utf-8", 24) +
                "missing or invalid token");
  // Of the three requests only the first reached the status route.
  EXPECT_EQ(status_calls_, 1);
  EXPECT_EQ(lines(),
            std::vector<std::string>{"[zr-daemon] protected http api on 127.0.0.1:" +
                                     std::to_string(port_)});
}

TEST_F(Endpoint, ARequestLineInTwoSegmentsIsJudgedWhole) {
  start();
  Client c(port_);
  c.send("GET /status.json?tok");
  // Gives the server time to read the first segment alone. It has no line feed, so the server must
  // keep reading instead of denying the cut-off token.
  std::this_thread::sleep_for(150ms);
  c.send("en=" + kToken + " HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(c.read_all(), ok_response("application/json; charset=utf-8", kDoc));
}

TEST_F(Endpoint, ASilentClientIsJudgedAtTheDeadlineOnWhatArrived) {
  start({.max_connections = 32, .read_deadline = 300ms});
  // Covers a client that sends nothing and one that stops inside the token. Both get a 403 answer
  // at the deadline, not a silent close.
  for (const std::string& sent : {std::string(), "GET /status.json?token=" + kToken.substr(0, 10)}) {
    Client c(port_);
    c.send(sent);
    auto t0 = Clock::now();
    std::string answer = c.read_all();
    auto waited = Clock::now() - t0;
    EXPECT_EQ(answer.substr(0, 22), "HTTP/1.1 403 Forbidden") << sent;
    // Slightly under the 300 ms deadline, because the server may arm it before t0 is taken.
    EXPECT_GE(waited, 250ms);
    EXPECT_LT(waited, 5s) << "the client's own 10 s time-out, not the deadline, ended it";
  }
}

// Only the request line matters, and nothing past the first 2048 bytes; the
// answer still ends in an orderly close, not a reset, when bytes stay unread.
TEST_F(Endpoint, ReadsNoFurtherThanTheRequestLineOr2048Bytes) {
  start();
  std::string request = "GET /status.json?token=" + kToken + " HTTP/1.1\r\n";
  request += "X-Pad: " + std::string(64 * 1024, 'p') + "\r\n\r\n";
  Client c(port_);
  c.send(request);
  // Starts as true so that the check below passes only if read_all saw an orderly close.
  bool reset = true;
  EXPECT_EQ(c.read_all(&reset), ok_response("application/json; charset=utf-8", kDoc));
  EXPECT_FALSE(reset);
  // No request line within the first 2048 bytes: judged on those alone.
  std::string long_line = "GET /status.json?pad=" + std::string(3000, 'x') + "&token=" + kToken + "\r\n";
  // The text before the padding takes 21 bytes, so the buffer fills up after 2027 of the 3000 x's
  // and the token is never read.
  std::string answer = exchange(long_line);
  EXPECT_EQ(answer.substr(0, 22), "HTTP/1.1 403 Forbidden");
}

TEST_F(Endpoint, IdleConnectionsCannotLockOutARealRequest) {
  start({.max_connections = 4, .read_deadline = 10s});
  std::vector<std::unique_ptr<Client>> idle;
  // With four slots, the fifth connection evicts the first, and so on; after twelve, the last four
  // remain and the real request evicts the ninth.
  for (int i = 0; i < 12; ++i) {
    idle.push_back(std::make_unique<Client>(port_));
    ASSERT_TRUE(idle.back()->connected());
  }
  std::this_thread::sleep_for(100ms);
  // Bounds well below the 10 s deadline, with room for a loaded machine.
  auto t0 = Clock::now();
  EXPECT_EQ(exchange("GET /status.json?token=" + kToken + " HTTP/1.1\r\n\r\n"),
            ok_response("application/json; charset=utf-8", kDoc));
  EXPECT_LT(Clock::now() - t0, 5s);
  // The first idle connections were closed long before their deadline.
  auto t1 = Clock::now();
  // An evicted connection is closed without any answer, whereas one that reached its read deadline
  // would receive a 403.
  EXPECT_EQ(idle.front()->read_all(), "");
  EXPECT_LT(Clock::now() - t1, 5s);
}

TEST_F(Endpoint, ManyConcurrentRequestsAllAnswered) {
  start();
  std::atomic<int> good{0};
  std::vector<std::thread> clients;
  // Each thread holds one connection at a time, so the eight stay below the default limit of 32
  // while making 8 * 25 = 200 requests.
  for (int t = 0; t < 8; ++t) {
    clients.emplace_back([&] {
      for (int i = 0; i < 25; ++i) {
        if (exchange("GET /status.json?token=" + kToken + " HTTP/1.1\r\n\r\n") ==
            ok_response("application/json; charset=utf-8", kDoc)) {
          ++good;
        }
      }
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(good, 200);
}

TEST_F(Endpoint, ASecondListenerOnTheSamePortFailsAndTheFirstKeepsServing) {
  start();
  std::vector<std::string> second;
  // The log callback runs only inside serve_site, so capturing the local vector by reference is
  // enough. On failure no accept loop is started for this site.
  auto port = zr::httpapi::serve_site(io_, port_, {kToken, "", [] { return std::string(); }},
                                  [&](std::string_view l) { second.emplace_back(l); });
  EXPECT_FALSE(port.has_value());
  EXPECT_EQ(second, std::vector<std::string>{"[zr-daemon] http api failed to start on " +
                                             std::to_string(port_) + ": Address already in use"});
  EXPECT_EQ(exchange("GET /status.json?token=" + kToken + "\r\n"),
            ok_response("application/json; charset=utf-8", kDoc));
}

int open_descriptors() {
  int n = 0;
  DIR* d = ::opendir("/proc/self/fd");
  while (::readdir(d) != nullptr) ++n;
  ::closedir(d);
  return n - 3;  // ".", ".." and the directory's own descriptor
}

// User plus system time of the whole process, so work on the io threads is included.
double cpu_seconds() {
  rusage ru{};
  ::getrusage(RUSAGE_SELF, &ru);
  return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Out of descriptors, accept fails at once for every queued connection;
// the loop must wait rather than spin, and serve the queue once it can.
TEST_F(Endpoint, RunningOutOfDescriptorsBacksOffAndRecovers) {
  start();
  std::vector<std::unique_ptr<Client>> queued;
  // The kernel completes these handshakes from the listen queue, so the clients connect whether or
  // not the server has accepted them yet. Their own descriptors must exist before the limit drops.
  for (int i = 0; i < 6; ++i) queued.push_back(std::make_unique<Client>(port_));
  rlimit saved{};
  ::getrlimit(RLIMIT_NOFILE, &saved);
  // Stop accepting by leaving no free descriptor, then send the requests.
  rlimit tight = saved;
  // The limit bounds descriptor numbers, not their count: with 0 to n-1 in use, a limit of n
  // leaves no number free. Descriptors already open keep working.
  tight.rlim_cur = static_cast<rlim_t>(open_descriptors());
  // Connections accepted before the limit took effect are answered at once.
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  for (auto& c : queued) c->send("GET /status.json?token=" + kToken + "\r\n\r\n");
  double cpu0 = cpu_seconds();
  std::this_thread::sleep_for(600ms);
  double spent = cpu_seconds() - cpu0;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  // A spinning loop would burn close to the full 0.6 seconds; pausing 100 ms after each failure
  // leaves only a handful of attempts.
  EXPECT_LT(spent, 0.2) << "the accept loop spun while out of descriptors";
  for (auto& c : queued) {
    // The original limit is back by now, so the next retry can accept whatever is still queued.
    EXPECT_EQ(c->read_all(), ok_response("application/json; charset=utf-8", kDoc));
  }
}

}  // namespace
