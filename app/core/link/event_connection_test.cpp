#include "core/link/event_connection.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "core/link/system_log.h"
#include "core/testing/envelopes.h"
#include "core/testing/fake_peer.h"
#include "util/clock.h"
#include "wait_until.h"

namespace app::link {
namespace {

using testing::FakePeer;
using namespace std::chrono_literals;
namespace pb = ::korvanelle::v1;

// Records link states and decoded values; lets a test wait for either.
struct Recorder {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<ConnectionLink> links;
  std::vector<DecodedEvent> events;
  int bodies = 0;
  std::string threadName;  // of the thread that decodes
  size_t stackSize = 0;

  template <typename Pred>
  bool waitFor(Pred pred, std::chrono::milliseconds limit = testwait::kGenerous) {
    std::unique_lock<std::mutex> lock(mu);
    return cv.wait_for(lock, limit, [&] { return pred(); });
  }
  int count(ConnectionLink l) {
    return static_cast<int>(std::count(links.begin(), links.end(), l));
  }
};

// Counts every body the connection hands over, then decodes it.
class CountingDecoder : public FrameDecoder {
 public:
  explicit CountingDecoder(Recorder& r)
      : rec_(r), inner_([&r](DecodedEvent e) {
          std::lock_guard<std::mutex> lock(r.mu);
          r.events.push_back(std::move(e));
          r.cv.notify_all();
        }) {}
  zr::util::Result<std::optional<uint64_t>> decode(std::string_view body) override {
    {
      std::lock_guard<std::mutex> lock(rec_.mu);
      ++rec_.bodies;
      char name[16] = {};
      ::pthread_getname_np(::pthread_self(), name, sizeof name);
      rec_.threadName = name;
      pthread_attr_t attr;
      if (::pthread_getattr_np(::pthread_self(), &attr) == 0) {
        ::pthread_attr_getstacksize(&attr, &rec_.stackSize);
        ::pthread_attr_destroy(&attr);
      }
      rec_.cv.notify_all();
    }
    return inner_.decode(body);
  }

 private:
  Recorder& rec_;
  ProtoFrameDecoder inner_;
};

struct Fixture {
  Recorder rec;
  std::unique_ptr<EventConnection> conn;
  void start(const std::string& path, std::chrono::milliseconds delay = 50ms) {
    conn = std::make_unique<EventConnection>(
        path, std::make_shared<CountingDecoder>(rec), delay, [this](ConnectionLink l) {
          std::lock_guard<std::mutex> lock(rec.mu);
          rec.links.push_back(l);
          rec.cv.notify_all();
        });
    ASSERT_TRUE(conn->start());
    ASSERT_TRUE(conn->start()) << "a second start is a no-op";
  }
};

// Handshakes, takes the request for the current status and the
// subscription (in that order), records the subscription's since_seq, then
// writes `frames`.
FakePeer::Script serving(std::vector<std::string> frames, std::vector<uint64_t>* since,
                         std::mutex* mu, bool holdOpen = false) {
  return [=](int fd) {
    if (!FakePeer::readFrame(fd)) return;
    FakePeer::writeFrame(fd, testing::encode(testing::handshakeReply()));
    auto ask = FakePeer::readFrame(fd);
    auto sub = FakePeer::readFrame(fd);
    if (!ask || !sub) return;
    pb::Envelope asked;
    asked.ParseFromString(*ask);
    pb::Envelope env;
    env.ParseFromString(*sub);
    {
      std::lock_guard<std::mutex> lock(*mu);
      EXPECT_TRUE(asked.request().has_get_current_status()) << "the status first";
      EXPECT_EQ(env.request().id(), 1u);
      since->push_back(env.request().subscribe().since_seq());
    }
    for (const auto& f : frames) FakePeer::writeRaw(fd, f);
    if (holdOpen) {
      char c;
      while (::read(fd, &c, 1) > 0) {
      }
    }
  };
}

std::string frameOf(const pb::Envelope& env) {
  std::string body = testing::encode(env);
  return FakePeer::prefix(static_cast<uint32_t>(body.size())) + body;
}

TEST(EventConnection, WithoutAServiceKeepsReconnecting) {
  Fixture f;
  f.start("/tmp/kv-no-such-dir/zr.sock", 30ms);
  EXPECT_TRUE(f.rec.waitFor([&] { return f.rec.count(ConnectionLink::reconnecting) >= 4; }));
  f.conn->stop();
  std::lock_guard<std::mutex> lock(f.rec.mu);
  EXPECT_EQ(f.rec.count(ConnectionLink::connected), 0);
  EXPECT_EQ(f.rec.links.back(), ConnectionLink::down);
  EXPECT_EQ(f.rec.count(ConnectionLink::down), 1);
}

TEST(EventConnection, ResubscribesAfterTheLatestSeenEvent) {
  FakePeer peer;
  std::mutex mu;
  std::vector<uint64_t> since;
  const uint64_t now = zr::util::epoch_ms();
  // First connection: the ack, events 41 and 42, then the service goes.
  peer.then(serving({frameOf(testing::ackReply()), frameOf(testing::tick(41, now, 10)),
                     frameOf(testing::tick(42, now, 11))},
                    &since, &mu));
  // A restarted service counts from the start again.
  peer.then(serving({frameOf(testing::tick(3, now, 12))}, &since, &mu));
  peer.then(serving({}, &since, &mu, true));
  Fixture f;
  f.start(peer.path());
  ASSERT_TRUE(f.rec.waitFor([&] { return f.rec.count(ConnectionLink::connected) >= 3; }));
  EXPECT_EQ(f.conn->lastSeenEventSeq(), 3u);
  // "connected" follows the written subscription; the peer may still be
  // reading it.
  auto subscriptions = [&] {
    std::lock_guard<std::mutex> lock(mu);
    return since;
  };
  testwait::until([&] { return subscriptions().size() >= 3; });
  EXPECT_EQ(subscriptions(), (std::vector<uint64_t>{0, 42, 3}));
  std::lock_guard<std::mutex> lock(f.rec.mu);
  EXPECT_EQ(f.rec.bodies, 4) << "the ack reaches the decoder as an ordinary frame";
  EXPECT_EQ(f.rec.threadName, "korvanelle.sock");
#ifndef __SANITIZE_THREAD__  // ThreadSanitizer enlarges every thread's stack
  EXPECT_EQ(f.rec.stackSize, 512u * 1024);
#endif
  EXPECT_EQ(f.rec.events.size(), 3u);
  EXPECT_EQ(f.rec.links.front(), ConnectionLink::reconnecting);
  EXPECT_EQ(f.rec.links[1], ConnectionLink::connected);
}

pb::Envelope statusEvent(uint64_t seq, uint64_t ts, uint64_t uptimeMs) {
  pb::Envelope env = testing::event(seq, ts);
  env.mutable_event()->mutable_status_changed()->mutable_status()->set_uptime_ms(uptimeMs);
  return env;
}

pb::Envelope statusAnswer(uint64_t uptimeMs) {
  pb::Envelope env;
  env.mutable_response()->mutable_status()->set_uptime_ms(uptimeMs);
  return env;
}

TEST(EventConnection, TheStatusAnswerIsFreshAndOlderReplayedStatusesDoNotFollowIt) {
  FakePeer peer;
  std::mutex mu;
  std::vector<uint64_t> since;
  const uint64_t now = zr::util::epoch_ms();
  // A service that kept running: the answer (uptime 9,000), the Ack, the
  // backlog after event 3 with a status from before the answer, then a
  // newer one. The connection drops; a restarted service counts its uptime
  // from 0 again.
  peer.then(serving({frameOf(statusAnswer(9'000)), frameOf(testing::ackReply()),
                     frameOf(statusEvent(4, now - 1'000, 8'000)),
                     frameOf(statusEvent(5, now, 9'200))},
                    &since, &mu));
  peer.then(serving({frameOf(statusAnswer(300)), frameOf(testing::ackReply()),
                     frameOf(statusEvent(1, now, 400))},
                    &since, &mu, true));
  Fixture f;
  f.start(peer.path());
  ASSERT_TRUE(f.rec.waitFor([&] { return f.rec.events.size() >= 4; }));
  std::lock_guard<std::mutex> lock(f.rec.mu);
  std::vector<std::pair<uint64_t, bool>> got;  // uptime, stale
  for (const auto& e : f.rec.events) {
    const auto& s = std::get<StatusUpdate>(e);
    got.emplace_back(s.status.uptimeMs, s.isStale);
  }
  // The new service's lower uptimes pass: only within one connection does
  // a lower uptime mean an older status.
  const std::vector<std::pair<uint64_t, bool>> want = {
      {9'000, false}, {9'200, false}, {300, false}, {400, false}};
  EXPECT_EQ(got, want);
  EXPECT_EQ(f.rec.bodies, 7);
}

TEST(EventConnection, BadLengthsEndTheConnection) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"length 0", FakePeer::prefix(0)},
      {"length 2^24 + 1", FakePeer::prefix(16'777'217)},
  };
  for (const auto& c : cases) {
    FakePeer peer;
    std::mutex mu;
    std::vector<uint64_t> since;
    std::atomic<bool> sawEof{false};
    peer.then([&](int fd) {
      serving({c.bytes}, &since, &mu)(fd);
      char byte;
      // The client closes without waiting for a body.
      sawEof = ::read(fd, &byte, 1) == 0;
    });
    Fixture f;
    f.start(peer.path(), 5s);
    ASSERT_TRUE(f.rec.waitFor([&] { return f.rec.count(ConnectionLink::connected) >= 1; }))
        << c.name;
    // The client closes on its own: its 5 s pause has not even begun.
    EXPECT_TRUE(testwait::until([&] { return sawEof.load(); })) << c.name;
    f.conn.reset();  // stop and join: cuts the pause short
    EXPECT_EQ(f.rec.bodies, 0) << c.name;
  }
}

TEST(EventConnection, UndecodableFrameIsSkippedAndLoggedOnce) {
  std::mutex logMu;
  std::vector<std::string> log;
  setSystemLogSink([&](std::string_view l) {
    std::lock_guard<std::mutex> lock(logMu);
    log.emplace_back(l);
  });
  FakePeer peer;
  std::mutex mu;
  std::vector<uint64_t> since;
  const uint64_t now = zr::util::epoch_ms();
  const std::string undecodable = FakePeer::prefix(2) + std::string("\x0A\x05", 2);
  peer.then(serving({undecodable, frameOf(testing::tick(6, now, 14)), undecodable,
                     frameOf(testing::tick(7, now, 15))},
                    &since, &mu, true));
  Fixture f;
  f.start(peer.path());
  ASSERT_TRUE(f.rec.waitFor([&] { return f.rec.events.size() == 2; }));
  // The number is stored just after the decoder returns.
  testwait::until([&] { return f.conn->lastSeenEventSeq() == 7; });
  EXPECT_EQ(f.conn->lastSeenEventSeq(), 7u);
  f.conn->stop();
  setSystemLogSink({});
  EXPECT_EQ(peer.accepted(), 1) << "the connection was kept";
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].rfind("[Korvanelle] skipped an event frame that could not be decoded: ", 0), 0u);
  std::lock_guard<std::mutex> lock(f.rec.mu);
  EXPECT_EQ(f.rec.events.size(), 2u) << "the frames around the bad ones arrive";
}

TEST(EventConnection, StopsWhileBlockedInTheHandshake) {
  FakePeer peer;
  std::atomic<bool> asked{false};
  // Takes the handshake and never answers it; holds the connection open.
  peer.then([&](int fd) {
    asked = FakePeer::readFrame(fd).has_value();
    char c;
    while (::read(fd, &c, 1) > 0) {
    }
  });
  Fixture f;
  f.start(peer.path());
  ASSERT_TRUE(testwait::until([&] { return asked.load(); }));
  // Only stop() can end the wait for the answer: the peer never closes.
  const auto t0 = std::chrono::steady_clock::now();
  f.conn->stop();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, testwait::kGenerous);
  f.conn->stop();  // idempotent
  std::lock_guard<std::mutex> lock(f.rec.mu);
  EXPECT_EQ(f.rec.links, (std::vector<ConnectionLink>{ConnectionLink::reconnecting,
                                                      ConnectionLink::down}));
}

}  // namespace
}  // namespace app::link
