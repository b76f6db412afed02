/*
 * Checks the event log through its public calls: what the ring keeps, where a subscription starts,
 * how lag is counted, and how a waker and close() reach a reader on another thread. The tests
 * number their own events through append_n(), so the expected sequence numbers follow from how
 * many were appended.
 */
#include "engine/event_log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace zr::engine;
using Kind = Subscription::Next::Kind;

namespace {

// Reading last_seq() and appending are separate steps, so only one thread at a time may call this
// on a log.
void append_n(EventLog& log, uint64_t n) {
  for (uint64_t i = 0; i < n; ++i) {
    korvanelle::v1::Event ev;
    ev.set_seq(log.last_seq() + 1);
    ev.mutable_measurement_tick()->mutable_measurement()->set_ts(ev.seq());
    log.append(std::move(ev));
  }
}

}  // namespace

TEST(EventLog, KeepsTheLast512) {
  auto log = EventLog::create();
  EXPECT_TRUE(log->since(0).empty());
  append_n(*log, 513);
  const auto all = log->since(0);
  ASSERT_EQ(all.size(), 512u);
  EXPECT_EQ(all.front().seq, 2u);
  EXPECT_EQ(all.back().seq, 513u);
  EXPECT_TRUE(log->since(600).empty());
  EXPECT_TRUE(log->since(513).empty());
  EXPECT_TRUE(log->since(UINT64_MAX).empty());
  // 511, 512 and 513 come after 510.
  ASSERT_EQ(log->since(510).size(), 3u);
  EXPECT_EQ(all.back().event->seq(), 513u);
}

TEST(EventLog, SubscriptionReplaysThenFollowsWithoutDuplicates) {
  auto log = EventLog::create();
  append_n(*log, 5);
  auto sub = log->subscribe(3);
  append_n(*log, 2);
  std::vector<uint64_t> seen;
  for (auto n = sub->try_next(); n.kind == Kind::Event; n = sub->try_next()) seen.push_back(n.event.seq);
  EXPECT_EQ(seen, (std::vector<uint64_t>{4, 5, 6, 7}));
  EXPECT_EQ(sub->try_next().kind, Kind::Empty);

  // A number from an earlier run of the service: no replay, but nothing new is missed.
  auto fresh = log->subscribe(5000);
  // The cursor was capped at 7, the newest number then, so this event is the first one delivered.
  append_n(*log, 1);
  auto n = fresh->try_next();
  ASSERT_EQ(n.kind, Kind::Event);
  EXPECT_EQ(n.event.seq, 8u);
}

TEST(EventLog, LaggingSubscriberLearnsHowManyItLost) {
  auto log = EventLog::create();
  auto sub = log->subscribe(0);
  append_n(*log, 600);
  auto n = sub->try_next();
  ASSERT_EQ(n.kind, Kind::Lagged);
  // Of 600 events the last 512 stay, so 1 to 88 are gone.
  EXPECT_EQ(n.lost, 88u);
  n = sub->try_next();
  ASSERT_EQ(n.kind, Kind::Event);
  EXPECT_EQ(n.event.seq, 89u);

  // Events that fell out before subscribing are not reported lost.
  auto late = log->subscribe(0);
  EXPECT_EQ(late->try_next().event.seq, 89u);
}

TEST(EventLog, WakerAndCloseAcrossThreads) {
  auto log = EventLog::create();
  auto sub = log->subscribe(0);
  std::mutex mu;
  std::condition_variable cv;
  bool signalled = false;
  // Runs on the producer's thread, so the flag is shared under mu.
  sub->set_waker([&] {
    std::lock_guard lk(mu);
    signalled = true;
    cv.notify_one();
  });

  constexpr uint64_t kEvents = 2000;
  std::thread producer([&] {
    append_n(*log, kEvents);
    // Closing after the last append is what ends the reading loop, once it has drained the ring.
    log->close();
  });

  uint64_t last = 0, lost = 0, read = 0;
  for (;;) {
    auto n = sub->try_next();
    if (n.kind == Kind::Event) {
      // Strictly rising numbers rule out a repeated event.
      EXPECT_GT(n.event.seq, last);
      last = n.event.seq;
      ++read;
    } else if (n.kind == Kind::Lagged) {
      lost += n.lost;
    } else if (n.kind == Kind::Closed) {
      break;
    } else {
      std::unique_lock lk(mu);
      // The flag outlasts the notification: a waker that ran between the Empty result and this
      // wait still lets it return at once.
      cv.wait(lk, [&] { return signalled; });
      signalled = false;
    }
  }
  producer.join();
  // sub is declared before mu, cv and signalled, so it is destroyed after them; removing the waker
  // drops its references to them first.
  sub->set_waker({});
  EXPECT_EQ(last, kEvents);
  // Every event was either read or reported lost, exactly once.
  EXPECT_EQ(read + lost, kEvents);
}
