// The real service's socket under hostile or broken peers: every fault ends
// only its own connection with the expected log line (or none), the service
// goes on answering, a live subscriber elsewhere keeps its unbroken stream,
// and peers that hold connections open cost the service no memory worth
// mentioning. Runs the built service in a network namespace of its own;
// needs root and is skipped otherwise.
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "daemon_main/testing/daemon_runner.h"
#include "frame/frame.h"
#include "korvanelle/v1/korvanelle.pb.h"
#include "unix_socket.h"
#include "wait_until.h"

namespace {

namespace pb = korvanelle::v1;
using namespace std::chrono_literals;
using zr::daemon_main::testing::DaemonRun;
using zr::daemon_main::testing::TempHome;

std::string bytes(std::initializer_list<int> b) {
  std::string out;
  for (int c : b) out.push_back(static_cast<char>(c));
  return out;
}

std::string frame_of(const pb::Envelope& env) { return zr::frame::encode_frame(env).value(); }

pb::Envelope request(uint64_t id) {
  pb::Envelope env;
  env.mutable_request()->set_id(id);
  return env;
}

pb::Envelope status_request(uint64_t id) {
  pb::Envelope env = request(id);
  env.mutable_request()->mutable_get_current_status();
  return env;
}

// The peer's side: blocking calls with a receive time-out.
class Peer {
 public:
  explicit Peer(const std::string& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    connected_ = testsock::connect_unix(fd_, path) == 0;
    timeval tv{static_cast<time_t>(testwait::kGenerous.count() / 1000), 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~Peer() { close(); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  bool connected() const { return connected_; }
  bool send(const std::string& b) {
    for (std::size_t off = 0; off < b.size();) {
      ssize_t n = ::send(fd_, b.data() + off, b.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return false;
      off += static_cast<std::size_t>(n);
    }
    return true;
  }
  void end_writing() { ::shutdown(fd_, SHUT_WR); }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  // One envelope; nothing on end of stream or time-out.
  std::optional<pb::Envelope> read() {
    std::string header, body;
    if (!exact(header, 4)) return std::nullopt;
    if (!exact(body, zr::frame::read_length(reinterpret_cast<const unsigned char*>(header.data())))) {
      return std::nullopt;
    }
    auto env = zr::frame::decode_lenient(body);
    if (!env.ok()) return std::nullopt;
    return std::move(env).value();
  }
  // True when the service closed the connection without sending anything.
  bool closed_by_service() {
    char c;
    return ::recv(fd_, &c, 1, 0) == 0;
  }

 private:
  bool exact(std::string& out, std::size_t n) {
    out.assign(n, '\0');
    for (std::size_t off = 0; off < n;) {
      ssize_t k = ::recv(fd_, out.data() + off, n - off, 0);
      if (k <= 0) return false;
      off += static_cast<std::size_t>(k);
    }
    return true;
  }

  int fd_ = -1;
  bool connected_ = false;
};

// A subscriber that reads the stream on a thread of its own and notes every
// sequence number and any break in them.
class LiveSubscriber {
 public:
  explicit LiveSubscriber(const std::string& path) : peer_(path) {
    pb::Envelope sub = request(1);
    sub.mutable_request()->mutable_subscribe();
    acked_ = peer_.send(frame_of(sub)) && [&] {
      auto ack = peer_.read();
      return ack && ack->has_response() && ack->response().has_ack();
    }();
    thread_ = std::thread([this] {
      while (!stop_) {
        auto env = peer_.read();
        if (!env) {
          if (!stop_) ended_ = true;
          return;
        }
        if (!env->has_event()) continue;  // the current status, after the Ack
        std::lock_guard lock(mu_);
        const uint64_t seq = env->event().seq();
        if (last_ != 0 && seq != last_ + 1) ++breaks_;
        last_ = seq;
        ++received_;
      }
    });
  }
  ~LiveSubscriber() { stop(); }

  void stop() {
    if (!thread_.joinable()) return;
    stop_ = true;
    peer_.end_writing();
    thread_.join();
  }
  bool acked() const { return acked_; }
  bool ended() const { return ended_; }
  uint64_t received() {
    std::lock_guard lock(mu_);
    return received_;
  }
  uint64_t breaks() {
    std::lock_guard lock(mu_);
    return breaks_;
  }

 private:
  Peer peer_;
  bool acked_ = false;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> ended_{false};
  std::mutex mu_;
  uint64_t last_ = 0, received_ = 0, breaks_ = 0;
};

// "VmRSS" or "VmHWM" of a process, in KiB.
long status_kib(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
  }
  return -1;
}

class SocketFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zr::daemon_main::testing::can_isolate_network()) {
      GTEST_SKIP() << "needs root to run the service in a network namespace";
    }
    // The service starts with a soft open-file limit below the hard one,
    // as it usually does, and is expected to raise it.
    rlimit saved{};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    rlimit lowered = saved;
    if (saved.rlim_max > 512) lowered.rlim_cur = 512;
    ::setrlimit(RLIMIT_NOFILE, &lowered);
    run_.emplace(zr::daemon_main::testing::RunOptions{home_.path(), {}, std::nullopt});
    ::setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_TRUE(run_->wait_for_line("[zr-daemon] listening on "));
    testwait::until([&] { return Peer(sock()).connected(); });
  }

  std::string sock() const { return home_.support_dir() + "/zr.sock"; }

  // The service still answers a status request on a fresh connection.
  bool serving() {
    Peer p(sock());
    if (!p.send(frame_of(status_request(77)))) return false;
    auto answer = p.read();
    return answer && answer->response().id() == 77 && answer->response().has_status();
  }

  std::vector<std::string> ipc_lines() {
    std::vector<std::string> out;
    for (auto& l : run_->lines()) {
      if (l.rfind("[zr-ipc] ", 0) == 0) out.push_back(l);
    }
    return out;
  }

  // Waits until the service wrote `n` "[zr-ipc]" lines in all (a line is
  // written before the connection is closed, but reaches us through a pipe).
  std::vector<std::string> ipc_lines_when(std::size_t n) {
    testwait::until([&] { return ipc_lines().size() >= n; });
    return ipc_lines();
  }

  TempHome home_;
  std::optional<DaemonRun> run_;
};

TEST_F(SocketFaults, EachFaultGetsItsLineOrNoneAndServingGoesOn) {
  LiveSubscriber live(sock());
  ASSERT_TRUE(live.acked());

  const std::string error = "[zr-ipc] connection error: ";
  struct Case {
    const char* name;
    std::string sent;
    bool then_close;  // the peer ends its side after sending
    std::string line;  // expected line; "" for none
    bool exact;        // else `line` is a prefix
  } cases[] = {
      {"length 0", bytes({0, 0, 0, 0}), false,
       error + "I/O error: invalid frame size: 0 bytes (max 16777216)", true},
      {"length 16,777,217", bytes({1, 0, 0, 1}), false,
       error + "I/O error: invalid frame size: 16777217 bytes (max 16777216)", true},
      {"length 0xFFFFFFFF", bytes({0xFF, 0xFF, 0xFF, 0xFF}), false,
       error + "I/O error: invalid frame size: 4294967295 bytes (max 16777216)", true},
      {"two prefix bytes, then close", bytes({0, 0}), true, "", true},
      {"a truncated body", bytes({0, 0, 0, 9, 0x0A, 0x03}), true, error + "I/O error: ", false},
      {"garbage", bytes({0, 0, 0, 4, 0xFF, 0xFF, 0xFF, 0xFF}), false,
       error + "protobuf decode error: ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = ipc_lines().size();
    Peer p(sock());
    ASSERT_TRUE(p.send(c.sent));
    if (c.then_close) p.end_writing();
    EXPECT_TRUE(p.closed_by_service());
    auto lines = ipc_lines_when(before + (c.line.empty() ? 0 : 1));
    std::vector<std::string> added(lines.begin() + static_cast<long>(before), lines.end());
    if (c.line.empty()) {
      EXPECT_TRUE(added.empty()) << added.front();
    } else {
      ASSERT_EQ(added.size(), 1u);
      if (c.exact) {
        EXPECT_EQ(added[0], c.line);
      } else {
        EXPECT_EQ(added[0].rfind(c.line, 0), 0u) << added[0];
      }
    }
    EXPECT_TRUE(serving());
  }

  // A response envelope is passed over and the request after it answered;
  // two requests in one write are answered in order; no line for either.
  const std::size_t before = ipc_lines().size();
  {
    pb::Envelope stray;
    stray.mutable_response()->set_id(5);
    stray.mutable_response()->mutable_ack()->set_ok(true);
    Peer p(sock());
    ASSERT_TRUE(p.send(frame_of(stray) + frame_of(status_request(6))));
    auto answer = p.read();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->response().id(), 6u);
    EXPECT_TRUE(answer->response().has_status());
  }
  {
    pb::Envelope settings = request(8);
    settings.mutable_request()->mutable_get_settings();
    Peer p(sock());
    ASSERT_TRUE(p.send(frame_of(status_request(7)) + frame_of(settings)));
    auto first = p.read();
    auto second = p.read();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->response().id(), 7u);
    EXPECT_TRUE(first->response().has_status());
    EXPECT_EQ(second->response().id(), 8u);
    EXPECT_TRUE(second->response().has_config());
    p.end_writing();
    EXPECT_TRUE(p.closed_by_service());
  }
  std::this_thread::sleep_for(200ms);  // a window for a stray line
  EXPECT_EQ(ipc_lines().size(), before);

  // The subscriber saw the monitoring loop's events throughout, unbroken.
  const uint64_t seen = live.received();
  EXPECT_TRUE(testwait::until([&] { return live.received() > seen; }));
  EXPECT_FALSE(live.ended());
  EXPECT_EQ(live.breaks(), 0u);
}

TEST_F(SocketFaults, PeersHoldingConnectionsCostNoMemoryAndBlockNoOne) {
  // Each connection is a descriptor: the service uses all the system allows.
  {
    std::ifstream limits("/proc/" + std::to_string(run_->pid()) + "/limits");
    std::string line;
    while (std::getline(limits, line)) {
      if (line.rfind("Max open files", 0) != 0) continue;
      std::istringstream fields(line.substr(std::strlen("Max open files")));
      std::string soft, hard;
      fields >> soft >> hard;
      EXPECT_EQ(soft, hard) << line;
    }
  }

  LiveSubscriber live(sock());
  ASSERT_TRUE(live.acked());
  ASSERT_TRUE(serving());
  const long rss_before = status_kib(run_->pid(), "VmRSS");

  // A subscriber that never reads what it is sent.
  Peer stuck(sock());
  pb::Envelope sub = request(1);
  sub.mutable_request()->mutable_subscribe();
  ASSERT_TRUE(stuck.send(frame_of(sub)));

  std::vector<std::unique_ptr<Peer>> idle;
  for (int i = 0; i < 200; ++i) {
    idle.push_back(std::make_unique<Peer>(sock()));
    ASSERT_TRUE(idle.back()->connected());
  }
  // 50 peers announce the largest frame and send its body a byte a second
  // (on a machine loaded enough to take 10 s over it, the service ends
  // them as late and a send fails: each still leaves one line).
  const std::size_t before = ipc_lines().size();
  std::vector<std::unique_ptr<Peer>> trickle;
  for (int i = 0; i < 50; ++i) {
    trickle.push_back(std::make_unique<Peer>(sock()));
    ASSERT_TRUE(trickle.back()->send(bytes({1, 0, 0, 0})));
  }
  for (int second = 0; second < 4; ++second) {
    for (auto& p : trickle) p->send(bytes({0x0A}));
    EXPECT_TRUE(serving());
    std::this_thread::sleep_for(1s);
  }
  const long rss_held = status_kib(run_->pid(), "VmRSS");
  const long peak = status_kib(run_->pid(), "VmHWM");
  std::cout << "service RSS: " << rss_before << " KiB before, " << rss_held
            << " KiB with 200 idle, 50 trickling and 1 stuck peer; peak " << peak << " KiB\n";
  // Reading the announced 16 MiB up front would hold 800 MiB here.
  EXPECT_LT(rss_held - rss_before, 32 * 1024);

  // Idle peers leave between frames (no line); trickling ones inside a
  // frame (one I/O error line each).
  for (auto& p : idle) p->end_writing();
  for (auto& p : idle) EXPECT_TRUE(p->closed_by_service());
  for (auto& p : trickle) p->end_writing();
  for (auto& p : trickle) EXPECT_TRUE(p->closed_by_service());
  auto lines = ipc_lines_when(before + 50);
  ASSERT_EQ(lines.size(), before + 50);
  for (std::size_t i = before; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].rfind("[zr-ipc] connection error: I/O error: ", 0), 0u) << lines[i];
  }

  EXPECT_TRUE(serving());
  EXPECT_TRUE(testwait::until([&] { return live.received() > 10; }));
  EXPECT_FALSE(live.ended());
  EXPECT_EQ(live.breaks(), 0u);
}

TEST_F(SocketFaults, ManyLargeFramesAtOnceStayWithinOneBudget) {
  LiveSubscriber live(sock());
  ASSERT_TRUE(live.acked());
  ASSERT_TRUE(serving());
  const long rss_before = status_kib(run_->pid(), "VmRSS");

  // 30 peers each send the largest frame but its last byte, all at once.
  constexpr int kPeers = 30;
  const std::string body(zr::frame::kMaxFrameLen - 1, '\x0A');
  std::vector<std::unique_ptr<Peer>> peers;
  for (int i = 0; i < kPeers; ++i) peers.push_back(std::make_unique<Peer>(sock()));
  std::atomic<int> refused{0};
  std::vector<std::thread> senders;
  for (auto& p : peers) {
    senders.emplace_back([&, peer = p.get()] {
      if (!peer->send(bytes({1, 0, 0, 0})) || !peer->send(body)) ++refused;
    });
  }
  for (auto& t : senders) t.join();
  EXPECT_TRUE(serving());
  const long rss_held = status_kib(run_->pid(), "VmRSS");
  const long peak = status_kib(run_->pid(), "VmHWM");
  std::cout << "service RSS: " << rss_before << " KiB before, " << rss_held << " KiB with " << kPeers
            << " peers sending 16 MiB frames (" << refused << " refused); peak " << peak << " KiB\n";
  // Reading them all would hold 480 MiB; the budget is 64 MiB.
  EXPECT_LT(rss_held - rss_before, 128 * 1024);
  EXPECT_LT(peak - rss_before, 160 * 1024);
  // At most four frames hold the budget at once. One that got it and
  // stalled gives it back after 10 s (a loaded machine may take that long
  // to send them all) and another may take it, so each peer beyond the
  // four is refused as busy unless a late one made room. Counted once the
  // line of every peer the service closed has arrived.
  auto count = [](const std::vector<std::string>& lines, const char* start) {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
  };
  long busy = 0, late = 0;
  EXPECT_TRUE(testwait::until([&] {
    const auto lines = ipc_lines();
    busy = count(lines, "[zr-ipc] connection error: I/O error: busy: 64 MiB of incoming frames are being read");
    late = count(lines, "[zr-ipc] connection error: I/O error: frame body not received within 10 s");
    return busy + late >= refused.load();
  })) << busy << " busy, " << late << " late, " << refused << " refused";
  EXPECT_GE(busy, kPeers - 4 - late) << late << " late";

  peers.clear();
  EXPECT_TRUE(serving());
  EXPECT_FALSE(live.ended());
  EXPECT_EQ(live.breaks(), 0u);
}

TEST_F(SocketFaults, AFloodOfFaultyConnectionsWritesFewLines) {
  ASSERT_TRUE(serving());
  const std::size_t bytes_before = run_->all_text().size();
  constexpr int kFaulty = 2000;
  for (int i = 0; i < kFaulty; ++i) {
    Peer p(sock());
    ASSERT_TRUE(p.send(bytes({0, 0, 0, 0})));
    EXPECT_TRUE(p.closed_by_service());
  }
  // The dropped lines are counted in one line a few seconds later.
  const std::string report = "[zr-ipc] too many connection errors: ";
  auto reported = [&] {
    for (const auto& l : ipc_lines()) {
      if (l.rfind(report, 0) == 0) return true;
    }
    return false;
  };
  testwait::until(reported);
  std::size_t shown = 0, dropped = 0;
  for (const auto& l : ipc_lines()) {
    if (l.rfind("[zr-ipc] connection error: I/O error: invalid frame size: 0 bytes", 0) == 0) ++shown;
    if (l.rfind(report, 0) == 0) dropped += std::stoul(l.substr(report.size()));
  }
  std::cout << kFaulty << " faulty connections: " << shown << " lines shown, " << dropped << " counted, "
            << run_->all_text().size() - bytes_before << " bytes of standard error\n";
  EXPECT_TRUE(reported());
  EXPECT_EQ(shown + dropped, static_cast<std::size_t>(kFaulty));
  // The burst of 64, and one a second after it.
  EXPECT_LT(shown, 64u + 30u);
  EXPECT_TRUE(serving());
}

}  // namespace
