/*
 * Runs a ServiceLink on the main thread and checks what its callbacks deliver there. In the first
 * two tests a FakePeer plays the service: its scripts run off the main thread, one per connection,
 * and write length-prefixed frames by hand. The callbacks fill local variables while spinUntil
 * waits, and the checks read them afterwards. The last test has no peer, so its requests can only
 * fail.
 */
#include "qt/link/service_link.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/live/service_requests.h"
#include "core/testing/envelopes.h"
#include "core/testing/fake_peer.h"
#include "qt/testing/qt_test_support.h"
#include "util/clock.h"

namespace app::qt {
namespace {

using app::testing::FakePeer;
namespace pb = ::korvanelle::v1;

// The length prefix makes frames self-delimiting, so several can be joined into one string and
// sent in a single write.
std::string frameOf(const pb::Envelope& env) {
  std::string body = app::testing::encode(env);
  return FakePeer::prefix(static_cast<uint32_t>(body.size())) + body;
}

TEST(ServiceLink, HandsReplayedEventsToTheMainThreadInOrder) {
  testing::ensureApp();
  constexpr int kBacklog = 512;
  const uint64_t now = zr::util::epoch_ms();
  std::string replay = frameOf(app::testing::ackReply());
  // Tick i carries both sequence number i and value i, so a lost, repeated or reordered event
  // shows up in the values alone.
  for (int i = 1; i <= kBacklog; ++i) {
    replay += frameOf(app::testing::tick(i, now, static_cast<float>(i)));
  }
  // The status takes sequence number 513, after the 512 ticks. Seeing its health of 77 therefore
  // means the whole backlog has been handed over, provided the order was kept.
  pb::Envelope status = app::testing::event(kBacklog + 1, now);
  status.mutable_event()->mutable_status_changed()->mutable_status()->set_health(77);
  replay += frameOf(status);

  FakePeer peer;
  QElapsedTimer clock;
  peer.then([&](int fd) {
    FakePeer::readFrame(fd);
    FakePeer::writeFrame(fd, app::testing::encode(app::testing::handshakeReply()));
    FakePeer::readFrame(fd);
    // Started just before the write, so the printed time covers the transfer and the delivery but
    // not the handshake.
    clock.start();
    FakePeer::writeRaw(fd, replay);
    char c;
    // Swallows what the link still sends and keeps the connection open until the link closes it.
    // Returning earlier would end the connection and add a further link change to the expected
    // list.
    while (::read(fd, &c, 1) > 0) {
    }
  });

  ServiceLink link(peer.path(), std::chrono::milliseconds(50));
  std::vector<double> latencies;
  std::vector<link::ConnectionLink> links;
  int health = -1;
  bool onMainThread = true;
  link.onMeasurement = [&](double v) {
    // Once false it stays false, so a single call on a wrong thread is enough to fail the test.
    onMainThread = onMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
    latencies.push_back(v);
  };
  link.onStatus = [&](const Status& s, bool stale) {
    EXPECT_FALSE(stale);
    health = static_cast<int>(s.health);
  };
  link.onLinkChange = [&](link::ConnectionLink l) { links.push_back(l); };
  link.start();
  ASSERT_TRUE(testing::spinUntil([&] { return health == 77; }));
  qint64 ms = clock.elapsed();
  std::printf("[ measure ] 512 replayed events on the main thread after %lld ms\n",
              static_cast<long long>(ms));
  // The size is asserted first because the loop below indexes up to 511. There latencies[0] must
  // be 1.0 and latencies[511] must be 512.0.
  ASSERT_EQ(latencies.size(), static_cast<size_t>(kBacklog));
  for (int i = 0; i < kBacklog; ++i) ASSERT_EQ(latencies[i], i + 1.0);
  EXPECT_TRUE(onMainThread);
  // 513 rather than 512: the status event advances the sequence number too, not only the ticks.
  EXPECT_EQ(link.lastSeenEventSeq(), static_cast<uint64_t>(kBacklog + 1));
  EXPECT_EQ(links, (std::vector<link::ConnectionLink>{link::ConnectionLink::reconnecting,
                                                      link::ConnectionLink::connected}));
}

// How often the service link's own thread has been woken, from /proc.
long eventThreadWakes() {
  // Linux lists the process's threads here, one directory each, with the thread's name in "comm".
  // The result is -1 when no thread has the link's name.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    if (name != link::EventConnection::kThreadName) continue;
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);) {
      // The label is 24 characters long, and stol skips the blank space after it. Matching at
      // position 0 keeps out the "nonvoluntary" line. The count rises when the thread blocks, so a
      // thread that stays asleep keeps its number.
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
    }
  }
  return -1;
}

// Frames are read on the main thread as they arrive: each event, sent only
// after the one before was delivered, wakes the main thread and not the
// link's own, which sleeps until the connection ends. When the service
// goes, the link connects again and asks for what came after.
TEST(ServiceLink, AnEventWakesOnlyTheMainThreadAndALostServiceIsFollowedAgain) {
  testing::ensureApp();
  constexpr int kEvents = 30;
  const uint64_t now = zr::util::epoch_ms();
  std::atomic<int> delivered{0};
  std::atomic<long> wakesBefore{-1}, wakesAfter{-1};
  std::atomic<uint64_t> resubscribedSince{0};
  FakePeer peer;
  // Returns the subscription frame, which the second connection parses to learn where the link
  // resumes.
  const auto handshake = [](int fd) {
    FakePeer::readFrame(fd);
    FakePeer::writeFrame(fd, app::testing::encode(app::testing::handshakeReply()));
    FakePeer::readFrame(fd);  // the current status
    return FakePeer::readFrame(fd);  // the subscription
  };
  peer.then([&](int fd) {
    handshake(fd);
    FakePeer::writeRaw(fd, frameOf(app::testing::ackReply()));
    for (int i = 1; i <= kEvents; ++i) {
      FakePeer::writeRaw(fd, frameOf(app::testing::tick(i, now, static_cast<float>(i))));
      // Waiting for delivery keeps events from being batched into one wake-up. On a timeout the
      // script ends early and wakesAfter stays -1, so the comparison below cannot pass.
      if (!testwait::until([&] { return delivered.load() == i; })) return;
      // The baseline is taken after the first delivery because connecting itself needs the link's
      // thread.
      if (i == 1) wakesBefore = eventThreadWakes();  // it has handed the connection over
    }
    wakesAfter = eventThreadWakes();
  });  // then the connection closes
  peer.then([&](int fd) {
    const auto sub = handshake(fd);
    pb::Envelope env;
    // If the frame is missing or does not parse, the value stays 0 and the check for 30 fails.
    if (sub && env.ParseFromString(*sub)) resubscribedSince = env.request().subscribe().since_seq();
    FakePeer::writeRaw(fd, frameOf(app::testing::tick(kEvents + 1, now, 99)));
    char c;
    while (::read(fd, &c, 1) > 0) {
    }
  });

  ServiceLink link(peer.path(), std::chrono::milliseconds(50));
  std::vector<double> latencies;
  std::vector<link::ConnectionLink> links;
  link.onMeasurement = [&](double v) {
    latencies.push_back(v);
    delivered = static_cast<int>(latencies.size());
  };
  link.onLinkChange = [&](link::ConnectionLink l) { links.push_back(l); };
  link.start();
  // 30 events from the first connection and one from the second. The last has the value 99, which
  // none of the first 30 carries.
  ASSERT_TRUE(testing::spinUntil([&] { return latencies.size() == kEvents + 1; }));
  EXPECT_EQ(latencies.back(), 99);
  EXPECT_EQ(resubscribedSince.load(), static_cast<uint64_t>(kEvents));
  // Without this check, two failed readings of -1 would compare equal and pass.
  ASSERT_GE(wakesBefore.load(), 0);
  EXPECT_EQ(wakesAfter.load(), wakesBefore.load()) << "the link's thread woke while events arrived";
  using L = link::ConnectionLink;
  EXPECT_EQ(links, (std::vector<L>{L::reconnecting, L::connected, L::reconnecting, L::connected}));
}

TEST(ServiceLink, RequestResultsArriveOnTheMainThread) {
  testing::ensureApp();
  ServiceLink link("/tmp/kv-no-such-dir/zr.sock", std::chrono::milliseconds(50));
  // The outer optional says whether the callback ran, the inner one whether the fetch succeeded.
  std::optional<std::optional<std::vector<Incident>>> got;
  // Both flags start at the value that fails the test, so a callback that never runs is noticed.
  bool sent = true;
  bool onMain = false;
  live::send(link, link::command::ClearHistory{}, [&](bool ok) { sent = ok; });
  live::fetchIncidents(link, 0, [&](std::optional<std::vector<Incident>> v) {
    onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
    got = std::move(v);
  });
  // Only the fetch is waited for; the check on sent relies on the earlier request having been
  // answered by then.
  ASSERT_TRUE(testing::spinUntil([&] { return got.has_value(); }));
  EXPECT_FALSE(sent);
  EXPECT_FALSE(got->has_value()) << "a failure, not an empty list";
  EXPECT_TRUE(onMain);
}

}  // namespace
}  // namespace app::qt
