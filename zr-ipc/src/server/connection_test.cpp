// A real connection over a Unix socket pair: the service's side runs
// handle_connection on an io thread, the test plays the peer with plain
// blocking socket calls. The handler and the event broadcast are fakes.
#include <errno.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "frame/frame.h"
#include "frame/testing/test_bytes.h"
#include "log_capture.h"
#include "server/server.h"
#include "unix_socket.h"
#include "wait_until.h"

namespace {

namespace pb = korvanelle::v1;
using zr::frame::testing::bytes;
using zr::frame::testing::hex;
using namespace std::chrono_literals;

// ---------------------------------------------------------------------------
// Fakes

// The engine's broadcast in miniature: a ring of `capacity` events, one
// cursor per receiver, lag reported when the ring overwrote unread events.
class FakeBroadcast {
 public:
  explicit FakeBroadcast(std::size_t capacity) : capacity_(capacity) {}

  void publish(int n = 1) {
    std::lock_guard lock(mu_);
    for (int i = 0; i < n; ++i) {
      auto e = std::make_shared<pb::Event>();
      e->set_seq(next_seq_++);
      e->mutable_measurement_tick()->mutable_measurement()->set_ts(e->seq());
      ring_.push_back(std::move(e));
      if (ring_.size() > capacity_) ring_.pop_front();
    }
  }
  void close() {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  // While held, receivers see nothing new (lets a test make one fall behind).
  void hold(bool on) { held_ = on; }

  std::uint64_t next_seq() {
    std::lock_guard lock(mu_);
    return next_seq_;
  }
  std::vector<pb::Event> since(std::uint64_t seq) {
    std::lock_guard lock(mu_);
    std::vector<pb::Event> out;
    for (const auto& e : ring_) {
      if (e->seq() > seq) out.push_back(*e);
    }
    return out;
  }
  std::optional<zr::server::Received> poll(std::uint64_t& cursor) {
    if (held_) return std::nullopt;
    std::lock_guard lock(mu_);
    if (!ring_.empty() && cursor < ring_.front()->seq()) {
      const std::uint64_t lost = ring_.front()->seq() - cursor;
      cursor = ring_.front()->seq();
      return zr::server::Received::lagged(lost);
    }
    if (!ring_.empty() && cursor <= ring_.back()->seq()) {
      auto e = ring_[cursor - ring_.front()->seq()];
      ++cursor;
      return zr::server::Received::of(std::move(e));
    }
    if (closed_) return zr::server::Received::closed();
    return std::nullopt;
  }

  std::atomic<int> live_receivers{0};

 private:
  std::mutex mu_;
  std::deque<std::shared_ptr<const pb::Event>> ring_;
  std::size_t capacity_;
  std::uint64_t next_seq_ = 1;
  bool closed_ = false;
  std::atomic<bool> held_{false};
};

class FakeReceiver : public zr::server::EventReceiver {
 public:
  explicit FakeReceiver(FakeBroadcast& b) : b_(b), cursor_(b.next_seq()) { ++b_.live_receivers; }
  // The newest event that was there before this receiver.
  std::uint64_t position() const { return cursor_ - 1; }
  ~FakeReceiver() override { --b_.live_receivers; }

  asio::awaitable<zr::server::Received> recv() override {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (;;) {
      if (auto r = b_.poll(cursor_)) co_return *r;
      timer.expires_after(1ms);
      co_await timer.async_wait(asio::use_awaitable);
    }
  }

 private:
  FakeBroadcast& b_;
  std::uint64_t cursor_;
};

class FakeHandler : public zr::server::Handler {
 public:
  explicit FakeHandler(FakeBroadcast& b) : b_(b) {}

  asio::awaitable<pb::Response> handle(pb::Request request) override {
    if (request.has_get_incident() && request.get_incident().id() == "boom") {
      throw std::runtime_error("boom");
    }
    {
      std::lock_guard lock(mu_);
      seen_.push_back(request);
    }
    pb::Response r;
    r.set_id(request.id());
    r.mutable_ack()->set_ok(true);
    co_return r;
  }

  // The status carries the receiver's position as its uptime, so a test can
  // tell which moment it stands for.
  asio::awaitable<zr::server::Subscribed> subscribe() override {
    auto receiver = std::make_unique<FakeReceiver>(b_);
    zr::server::Subscribed s;
    s.position = receiver->position();
    s.status.emplace().set_uptime_ms(s.position);
    s.receiver = std::move(receiver);
    co_return s;
  }

  asio::awaitable<std::vector<pb::Event>> events_since(std::uint64_t seq) override {
    // Broadcasts racing the replay: some land before the copy (so both the
    // backlog and the receiver hold them), some after (receiver only).
    b_.publish(publish_before_copy);
    auto copy = b_.since(seq);
    b_.publish(publish_after_copy);
    co_return copy;
  }

  std::vector<pb::Request> seen() {
    std::lock_guard lock(mu_);
    return seen_;
  }

  int publish_before_copy = 0;
  int publish_after_copy = 0;

 private:
  FakeBroadcast& b_;
  std::mutex mu_;
  std::vector<pb::Request> seen_;
};

using testlog::LogCapture;

// ---------------------------------------------------------------------------
// The peer's side: blocking calls with a time-out so a fault cannot hang.

void set_timeout(int fd, std::chrono::milliseconds t) {
  timeval tv{static_cast<time_t>(t.count() / 1000), static_cast<suseconds_t>(t.count() % 1000 * 1000)};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

void send_all(int fd, const std::string& b) {
  std::size_t off = 0;
  while (off < b.size()) {
    ssize_t n = ::send(fd, b.data() + off, b.size() - off, MSG_NOSIGNAL);
    ASSERT_GT(n, 0) << "send failed";
    off += static_cast<std::size_t>(n);
  }
}

// For a peer the service is to refuse: it may close while the rest is still
// on its way, which ends the sending quietly.
void send_until_closed(int fd, const std::string& b) {
  std::size_t off = 0;
  while (off < b.size()) {
    ssize_t n = ::send(fd, b.data() + off, b.size() - off, MSG_NOSIGNAL);
    if (n < 0 && (errno == EPIPE || errno == ECONNRESET)) return;
    ASSERT_GT(n, 0) << "send failed";
    off += static_cast<std::size_t>(n);
  }
}

void send_env(int fd, const pb::Envelope& env) {
  auto f = zr::frame::encode_frame(env);
  ASSERT_TRUE(f.ok());
  send_all(fd, *f);
}

// > 0: got all; 0: end of stream; < 0: time-out or error.
int read_exact(int fd, std::string& out, std::size_t n) {
  out.assign(n, '\0');
  std::size_t off = 0;
  while (off < n) {
    ssize_t k = ::recv(fd, out.data() + off, n - off, 0);
    if (k == 0) return 0;
    if (k < 0) return -1;
    off += static_cast<std::size_t>(k);
  }
  return 1;
}

// A whole frame (header included), or nullopt on end of stream / time-out.
std::optional<std::string> read_raw_frame(int fd) {
  std::string header, body;
  if (read_exact(fd, header, 4) <= 0) return std::nullopt;
  auto n = zr::frame::read_length(reinterpret_cast<const unsigned char*>(header.data()));
  if (read_exact(fd, body, n) <= 0) return std::nullopt;
  return header + body;
}

std::optional<pb::Envelope> read_env(int fd) {
  auto raw = read_raw_frame(fd);
  if (!raw) return std::nullopt;
  auto env = zr::frame::decode_lenient(std::string_view(*raw).substr(4));
  if (!env) return std::nullopt;
  return *env;
}

// True when the service closed the connection (end of stream, no data).
bool closed_by_service(int fd) {
  std::string b;
  return read_exact(fd, b, 1) == 0;
}

// No byte arrives within `t`.
bool silent_for(int fd, std::chrono::milliseconds t) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, static_cast<int>(t.count())) == 0;
}

pb::Envelope request(std::uint64_t id) {
  pb::Envelope env;
  env.mutable_request()->set_id(id);
  return env;
}

pb::Envelope subscribe(std::uint64_t id, std::uint64_t since) {
  pb::Envelope env = request(id);
  env.mutable_request()->mutable_subscribe()->set_since_seq(since);
  return env;
}

std::size_t rss_bytes() {
  std::ifstream in("/proc/self/status");
  std::string key;
  while (in >> key) {
    if (key == "VmRSS:") {
      std::size_t kb = 0;
      in >> kb;
      return kb * 1024;
    }
    std::getline(in, key);
  }
  return 0;
}

// ---------------------------------------------------------------------------

class Connection : public ::testing::Test {
 protected:
  Connection() : broadcast_(8), handler_(std::make_shared<FakeHandler>(broadcast_)) {
    io_thread_ = std::thread([this] { io_.run(); });
  }
  ~Connection() override {
    work_.reset();
    io_.stop();
    io_thread_.join();
    for (int fd : fds_) ::close(fd);
  }

  // A new connection served by handle_connection; returns the peer's end.
  int connect(zr::server::FrameBudget& budget = zr::server::service_frame_budget(),
              std::chrono::milliseconds body_timeout = zr::server::kBodyTimeout) {
    int sv[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    zr::server::Socket sock(io_);
    sock.assign(asio::local::stream_protocol(), sv[0]);
    zr::server::spawn_connection(std::move(sock), handler_, log_.sink(), budget, body_timeout);
    set_timeout(sv[1], testwait::kGenerous);
    fds_.push_back(sv[1]);
    return sv[1];
  }

  template <typename Pred>
  bool eventually(Pred p) {
    return testwait::until(p);
  }

  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_{io_.get_executor()};
  std::thread io_thread_;
  FakeBroadcast broadcast_;
  std::shared_ptr<FakeHandler> handler_;
  LogCapture log_;
  std::vector<int> fds_;
};

TEST_F(Connection, RequestsAnsweredInOrderNonRequestsDropped) {
  int fd = connect();
  pb::Envelope resp;
  resp.mutable_response()->set_id(77);
  pb::Envelope event;
  event.mutable_event()->set_seq(3);
  pb::Envelope hs = request(6);
  hs.mutable_request()->mutable_handshake()->set_protocol_major(1);

  // All in one write: a response, a request without body (before any
  // handshake), an event, then the handshake.
  pb::Envelope bodiless = request(5);
  std::string burst;
  for (const auto* e : {&resp, &bodiless, &event, &hs}) {
    ASSERT_TRUE(zr::frame::append_frame(burst, *e).ok());
  }
  send_all(fd, burst);

  auto first = read_env(fd);
  auto second = read_env(fd);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->response().id(), 5u);
  EXPECT_EQ(second->response().id(), 6u);
  auto seen = handler_->seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].body_case(), pb::Request::BODY_NOT_SET);
  EXPECT_TRUE(seen[1].has_handshake());

  ::shutdown(fd, SHUT_WR);  // end of stream between frames
  EXPECT_TRUE(closed_by_service(fd));
  EXPECT_TRUE(log_.lines().empty());
}

TEST_F(Connection, FrameFaults) {
  const std::string error = "[zr-ipc] connection error: ";
  struct Case {
    const char* name;
    std::string sent;
    bool then_close;      // the peer ends its side after sending
    std::string log;      // expected line ("" for none)
    bool exact;           // else `log` is a prefix
  } cases[] = {
      {"length 0", bytes("00 00 00 00"), false,
       error + "I/O error: invalid frame size: 0 bytes (max 16777216)", true},
      {"length 16777217", bytes("01 00 00 01"), false,
       error + "I/O error: invalid frame size: 16777217 bytes (max 16777216)", true},
      {"length 0xFFFFFFFF", bytes("FF FF FF FF"), false,
       error + "I/O error: invalid frame size: 4294967295 bytes (max 16777216)", true},
      {"close before anything", "", true, "", true},
      {"close after two prefix bytes", bytes("00 00"), true, "", true},
      {"close inside a body", bytes("00 00 00 05 0A 03"), true, error + "I/O error: ", false},
      {"garbage body", bytes("00 00 00 04 FF FF FF FF"), false,
       error + "protobuf decode error: ", false},
      {"known field with the wrong wire type", bytes("00 00 00 05 0A 03 0A 01 00"), false,
       error + "protobuf decode error: field korvanelle.v1.Request.id", false},
      {"invalid UTF-8", bytes("00 00 00 05 12 03 12 01 FF"), false,
       error + "protobuf decode error: ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = log_.lines().size();
    int fd = connect();
    send_all(fd, c.sent);
    if (c.then_close) ::shutdown(fd, SHUT_WR);
    EXPECT_TRUE(closed_by_service(fd));
    auto lines = log_.lines();
    std::vector<std::string> added(lines.begin() + before, lines.end());
    if (c.log.empty()) {
      EXPECT_TRUE(added.empty()) << added.front();
    } else {
      ASSERT_EQ(added.size(), 1u);
      if (c.exact) {
        EXPECT_EQ(added[0], c.log);
      } else {
        EXPECT_EQ(added[0].rfind(c.log, 0), 0u) << added[0];
      }
    }
  }
  EXPECT_TRUE(handler_->seen().empty());
}

TEST_F(Connection, LargestFrameIsReadWhole) {
  int fd = connect();
  // A response envelope of exactly 16,777,216 bytes (ignored by the
  // service), then a request that must still be answered.
  send_env(fd, zr::frame::testing::envelope_of_size(zr::frame::kMaxFrameLen));
  send_env(fd, request(9));
  auto answer = read_env(fd);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->response().id(), 9u);
  EXPECT_TRUE(log_.lines().empty());
}

TEST_F(Connection, AnnouncedLengthIsNotAllocatedUpFront) {
  // 16 peers announce the largest frame and send one byte of it. Allocating
  // the announced size would cost 256 MiB here.
  const std::size_t before = rss_bytes();
  std::vector<int> peers;
  for (int i = 0; i < 16; ++i) {
    peers.push_back(connect());
    send_all(peers.back(), bytes("01 00 00 00 0A"));
  }
  // Measured once the service has taken every byte sent: a peer's send
  // queue empties only as the other end reads.
  ASSERT_TRUE(eventually([&] {
    for (int fd : peers) {
      int queued = 0;
      if (::ioctl(fd, SIOCOUTQ, &queued) != 0 || queued != 0) return false;
    }
    return true;
  }));
  const std::size_t after = rss_bytes();
  EXPECT_LT(after, before + 32 * 1024 * 1024) << "RSS grew by " << (after - before) << " bytes";
  for (int fd : peers) ::shutdown(fd, SHUT_WR);
  for (int fd : peers) EXPECT_TRUE(closed_by_service(fd));
}

TEST_F(Connection, FramesBeyondTheSharedBudgetAreRefused) {
  zr::server::FrameBudget budget(1024 * 1024);
  // A peer midway through a 1 MiB frame holds the whole budget (for as long
  // as this test may take on a loaded machine).
  const pb::Envelope big = zr::frame::testing::envelope_of_size(1024 * 1024);
  const std::string big_frame = zr::frame::encode_frame(big).value();
  int holder = connect(budget, std::chrono::minutes(10));
  send_all(holder, big_frame.substr(0, 600 * 1024));
  ASSERT_TRUE(eventually([&] { return budget.in_use() > 1000 * 1024; })) << budget.in_use();

  // Another large frame is refused at once with a busy line...
  int refused = connect(budget);
  send_until_closed(refused, zr::frame::length_prefix(800 * 1024) + std::string(100 * 1024, 'x'));
  std::string b;
  const int got = read_exact(refused, b, 1);
  EXPECT_TRUE(got == 0 || (got < 0 && errno == ECONNRESET)) << got << " " << errno;  // closed, unread bytes and all
  ASSERT_EQ(log_.lines().size(), 1u);
  EXPECT_EQ(log_.lines()[0],
            "[zr-ipc] connection error: I/O error: busy: 1 MiB of incoming frames are being read; refusing a "
            "frame of 819200 bytes");
  // ...while requests of ordinary size need none of it.
  int small = connect(budget);
  send_env(small, request(3));
  auto answer = read_env(small);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->response().id(), 3u);

  // The whole frame read, its budget comes back.
  send_all(holder, big_frame.substr(600 * 1024));
  send_env(holder, request(4));
  answer = read_env(holder);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->response().id(), 4u);
  EXPECT_TRUE(eventually([&] { return budget.in_use() == 0; })) << budget.in_use();
  EXPECT_EQ(log_.lines().size(), 1u);
}

// Peers that announce a frame and stall: the budget's four large frames, a
// small one, and one that trickles its body a byte at a time. Each is
// closed once its body is late, with one line, and gives its share back,
// so the next large frame is read whole.
TEST_F(Connection, LateBodiesEndTheirConnectionAndGiveTheBudgetBack) {
  zr::server::FrameBudget budget(4 * 1024 * 1024);
  constexpr auto kLate = 300ms;
  const std::string big_frame =
      zr::frame::encode_frame(zr::frame::testing::envelope_of_size(1024 * 1024)).value();
  std::vector<int> stalled;
  for (int i = 0; i < 4; ++i) {
    stalled.push_back(connect(budget, kLate));
    send_until_closed(stalled.back(), big_frame.substr(0, 600 * 1024));
  }
  stalled.push_back(connect(budget, kLate));
  send_until_closed(stalled.back(), bytes("00 00 00 05 0A 03"));
  // A peer that never pauses but never finishes either: a byte at a time.
  const int trickler = connect(budget, kLate);
  send_all(trickler, bytes("00 01 00 00"));
  std::thread trickle([trickler] {
    const auto give_up = std::chrono::steady_clock::now() + testwait::kGenerous;
    while (std::chrono::steady_clock::now() < give_up && ::send(trickler, "x", 1, MSG_NOSIGNAL) == 1) {
      std::this_thread::sleep_for(10ms);  // its pace, not a wait for the service
    }
  });
  stalled.push_back(trickler);

  for (int fd : stalled) {
    std::string b;
    const int got = read_exact(fd, b, 1);
    EXPECT_TRUE(got == 0 || (got < 0 && errno == ECONNRESET)) << got << " " << errno;
  }
  trickle.join();
  EXPECT_TRUE(eventually([&] { return budget.in_use() == 0; })) << budget.in_use();
  ASSERT_TRUE(eventually([&] { return log_.lines().size() == 6; })) << log_.lines().size();
  const std::string line = "[zr-ipc] connection error: I/O error: frame body not received within 0.3 s: ";
  const auto lines = log_.lines();
  int big_lines = 0;
  for (const auto& l : lines) {
    EXPECT_EQ(l.rfind(line, 0), 0u) << l;
    big_lines += l.ends_with(" of 1048576 bytes arrived");
  }
  EXPECT_EQ(big_lines, 4);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), line + "2 of 5 bytes arrived"), 1);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.ends_with(" of 65536 bytes arrived"); }),
            1);

  int next = connect(budget);
  send_all(next, big_frame);
  send_env(next, request(5));
  auto answer = read_env(next);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->response().id(), 5u);
  EXPECT_EQ(log_.lines().size(), 6u);
}

TEST_F(Connection, ExceptionEndsOnlyItsConnection) {
  int healthy = connect();
  int doomed = connect();
  pb::Envelope boom = request(4);
  boom.mutable_request()->mutable_get_incident()->set_id("boom");
  send_env(doomed, boom);
  EXPECT_TRUE(closed_by_service(doomed));
  EXPECT_EQ(log_.lines(), std::vector<std::string>{"[zr-ipc] connection error: server error: boom"});

  send_env(healthy, request(8));
  auto answer = read_env(healthy);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->response().id(), 8u);
}

// ---------------------------------------------------------------------------
// Subscription mode

std::vector<std::uint64_t> read_seqs(int fd, std::size_t n) {
  std::vector<std::uint64_t> out;
  for (std::size_t i = 0; i < n; ++i) {
    auto env = read_env(fd);
    if (!env || !env->has_event()) break;
    out.push_back(env->event().seq());
  }
  return out;
}

// The next `n` frames of a subscription: an event as its seq, the status
// response as "S" and the position its uptime names ("S6").
std::vector<std::string> read_stream(int fd, std::size_t n) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) {
    auto env = read_env(fd);
    if (!env) break;
    if (env->has_event()) {
      out.push_back(std::to_string(env->event().seq()));
    } else if (env->response().has_status()) {
      EXPECT_EQ(env->response().id(), 1u);
      out.push_back("S" + std::to_string(env->response().status().uptime_ms()));
    } else {
      out.push_back("?");
    }
  }
  return out;
}

std::vector<std::string> tokens(std::initializer_list<std::uint64_t> seqs, std::string status,
                                std::size_t status_at) {
  std::vector<std::string> out;
  for (auto s : seqs) out.push_back(std::to_string(s));
  out.insert(out.begin() + static_cast<std::ptrdiff_t>(status_at), std::move(status));
  return out;
}

std::vector<std::uint64_t> range(std::uint64_t first, std::uint64_t last) {
  std::vector<std::uint64_t> out;
  for (auto s = first; s <= last; ++s) out.push_back(s);
  return out;
}

TEST_F(Connection, SubscribeAcksThenStreamsOnlyNewEvents) {
  broadcast_.publish(3);
  int fd = connect();
  send_env(fd, subscribe(1, 0));
  auto ack = read_raw_frame(fd);
  ASSERT_TRUE(ack);
  EXPECT_EQ(hex(*ack), "00 00 00 09 12 07 08 01 82 01 02 08 01");
  // Then at once the status as it stood after event 3, before any event.
  EXPECT_EQ(read_stream(fd, 1), std::vector<std::string>{"S3"});

  EXPECT_EQ(broadcast_.live_receivers, 1);
  broadcast_.publish(2);
  EXPECT_EQ(read_seqs(fd, 2), range(4, 5));

  // The connection is not read any more: a request gets no answer.
  send_env(fd, request(12));
  EXPECT_TRUE(silent_for(fd, 100ms));
  broadcast_.publish();
  EXPECT_EQ(read_seqs(fd, 1), range(6, 6));
  EXPECT_TRUE(handler_->seen().empty());
}

TEST_F(Connection, ReplayJoinsLiveEventsWithoutGapOrDuplicate) {
  // The status taken with the receiver stands between the events up to its
  // position and the later ones, whether they come from the replay or live.
  struct Case {
    const char* name;
    int published;
    std::uint64_t since;
    int racing_before_copy, racing_after_copy;
    std::vector<std::string> want;
  } cases[] = {
      // Backlog holds 1..6 (capacity 8); 2 more land before the copy, 2 after.
      {"since a kept event", 6, 3, 2, 2, tokens({4, 5, 6, 7, 8, 9, 10}, "S6", 3)},
      // Backlog holds 13..20: everything kept is replayed, no sign of the gap.
      {"since older than the backlog", 20, 2, 0, 0,
       tokens({13, 14, 15, 16, 17, 18, 19, 20}, "S20", 8)},
      {"since newer than any event", 2, 50, 0, 0, tokens({}, "S2", 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeBroadcast local(8);
    auto handler = std::make_shared<FakeHandler>(local);
    handler->publish_before_copy = c.racing_before_copy;
    handler->publish_after_copy = c.racing_after_copy;
    local.publish(c.published);

    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    fds_.push_back(sv[1]);
    set_timeout(sv[1], testwait::kGenerous);
    zr::server::Socket sock(io_);
    sock.assign(asio::local::stream_protocol(), sv[0]);
    zr::server::spawn_connection(std::move(sock), handler, log_.sink());

    send_env(sv[1], subscribe(1, c.since));
    auto ack = read_env(sv[1]);
    ASSERT_TRUE(ack && ack->response().has_ack());
    EXPECT_EQ(read_stream(sv[1], c.want.size()), c.want);
    EXPECT_TRUE(silent_for(sv[1], 50ms)) << "duplicate or extra event";
    const std::uint64_t next = local.next_seq();
    local.publish();
    EXPECT_EQ(read_seqs(sv[1], 1), range(next, next));
    local.close();
    EXPECT_TRUE(closed_by_service(sv[1]));
  }
  EXPECT_TRUE(log_.lines().empty());
}

// Subscribes from 0 and reads the Ack and the status, which the service
// writes only once its receiver exists.
bool subscribed(int fd) {
  send_env(fd, subscribe(1, 0));
  auto ack = read_env(fd);
  auto status = read_env(fd);
  return ack && ack->response().has_ack() && status && status->response().has_status();
}

TEST_F(Connection, LaggingSubscriberLogsAndGoesOnWithOldestKept) {
  int fd = connect();
  ASSERT_TRUE(subscribed(fd));
  ASSERT_EQ(broadcast_.live_receivers, 1);
  broadcast_.hold(true);
  broadcast_.publish(20);  // ring of 8 keeps 13..20
  broadcast_.hold(false);
  EXPECT_EQ(read_seqs(fd, 8), range(13, 20));
  EXPECT_EQ(log_.lines(), std::vector<std::string>{"[zr-ipc] subscriber lagged by 12 events"});
}

TEST_F(Connection, SubscriberEndsQuietly) {
  // Broadcast closed: end of stream for the peer, no log line.
  int fd = connect();
  ASSERT_TRUE(subscribed(fd));

  // Peer gone: noticed on the next event write, no log line either.
  int gone = connect();
  ASSERT_TRUE(subscribed(gone));
  ASSERT_EQ(broadcast_.live_receivers, 2);
  ::close(gone);
  fds_.erase(std::find(fds_.begin(), fds_.end(), gone));
  broadcast_.publish();
  EXPECT_TRUE(eventually([&] { return broadcast_.live_receivers == 1; }));
  EXPECT_EQ(read_seqs(fd, 1), range(1, 1));

  broadcast_.close();
  EXPECT_TRUE(closed_by_service(fd));
  EXPECT_TRUE(eventually([&] { return broadcast_.live_receivers == 0; }));
  EXPECT_TRUE(log_.lines().empty());
}

// The accept path as the service uses it: a socket file in a temporary
// folder, each accepted connection handed to spawn_connection.
TEST(SocketPath, AcceptedConnectionsAreServed) {
  char tmpl[] = "/tmp/zr-server-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string path = std::string(tmpl) + "/zr.sock";

  asio::io_context io;
  FakeBroadcast broadcast(8);
  auto handler = std::make_shared<FakeHandler>(broadcast);
  asio::local::stream_protocol::acceptor acceptor(io, asio::local::stream_protocol::endpoint(path));
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        for (;;) {
          auto sock = co_await acceptor.async_accept(asio::use_awaitable);
          zr::server::spawn_connection(std::move(sock), handler, [](std::string_view) {});
        }
      },
      asio::detached);
  std::thread t([&] { io.run(); });

  for (std::uint64_t id : {21u, 22u}) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(testsock::connect_unix(fd, path), 0);
    set_timeout(fd, testwait::kGenerous);
    send_env(fd, request(id));
    auto answer = read_env(fd);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->response().id(), id);
    ::close(fd);
  }
  io.stop();
  t.join();
  std::filesystem::remove_all(tmpl);
}

}  // namespace
