#include "runtime/pool.h"

#include <asio/post.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <vector>

#include "wait_until.h"

using namespace std::chrono_literals;
using zr::runtime::Pool;

namespace {

// A gate that blocked jobs wait at until the test opens it.
class Gate {
 public:
  void wait() { opened_.wait(); }
  void open() { promise_.set_value(); }

 private:
  std::promise<void> promise_;
  std::shared_future<void> opened_ = promise_.get_future().share();
};

}  // namespace

TEST(Pool, StartsThreadsAsJobsNeedThemUpToItsCeilingAndLetsThemGoWhenIdle) {
  Pool pool(3, 100ms);
  EXPECT_EQ(pool.threads(), 0u);  // nothing runs before the first job

  Gate gate;
  std::atomic<int> started{0}, finished{0};
  for (int i = 0; i < 5; ++i) {
    asio::post(pool, [&] {
      ++started;
      gate.wait();
      ++finished;
    });
  }
  ASSERT_TRUE(testwait::until([&] { return started.load() == 3; }));
  EXPECT_EQ(pool.threads(), 3u);  // the other two wait in the queue
  EXPECT_EQ(started.load(), 3);
  gate.open();
  ASSERT_TRUE(testwait::until([&] { return finished.load() == 5; }));
  EXPECT_LE(pool.threads(), 3u);
  ASSERT_TRUE(testwait::until([&] { return pool.threads() == 0; }));

  // A thread is started again for the next job.
  std::promise<void> ran;
  asio::post(pool, [&] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(30s), std::future_status::ready);
}

TEST(Pool, JobsOneAfterAnotherReuseTheIdleThreadAndQueuedJobsRunInOrder) {
  Pool pool(16, 30s);
  for (int i = 0; i < 20; ++i) {
    std::promise<void> done;
    asio::post(pool, [&done] { done.set_value(); });
    ASSERT_EQ(done.get_future().wait_for(30s), std::future_status::ready);
    // Once its thread waits again, the next job goes to it, not to a new one.
    ASSERT_TRUE(testwait::until([&] { return pool.idle_threads() == 1; }));
    ASSERT_EQ(pool.threads(), 1u) << "after job " << i;
  }

  // With one thread, queued jobs start in the order they were posted.
  Pool one(1, 30s);
  Gate gate;
  std::vector<int> seen;
  asio::post(one, [&] { gate.wait(); });
  for (int i = 0; i < 10; ++i) asio::post(one, [&, i] { seen.push_back(i); });
  gate.open();
  one.join();
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(Pool, JoinRunsWhatWasPostedAndWhatThoseJobsPostThenNothingMore) {
  Pool pool(2, 30s);
  std::atomic<int> ran{0};
  for (int i = 0; i < 20; ++i) {
    asio::post(pool, [&] {
      ++ran;
      asio::post(pool, [&] { ++ran; });
    });
  }
  pool.join();
  EXPECT_EQ(ran.load(), 40);
  EXPECT_EQ(pool.threads(), 0u);

  // Afterwards a job is dropped unrun, and what it holds is let go.
  auto held = std::make_shared<int>(7);
  std::weak_ptr<int> watch = held;
  asio::post(pool, [&ran, held = std::move(held)] { ++ran; });
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(ran.load(), 40);
}

TEST(Pool, StopDropsJobsNotYetStartedAndLetsTheRunningOneFinish) {
  Pool pool(1, 30s);
  Gate gate;
  std::atomic<bool> first_started{false}, first_finished{false}, second_ran{false};
  asio::post(pool, [&] {
    first_started = true;
    gate.wait();
    first_finished = true;
  });
  asio::post(pool, [&] { second_ran = true; });
  ASSERT_TRUE(testwait::until([&] { return first_started.load(); }));
  pool.stop();
  gate.open();
  pool.join();
  EXPECT_TRUE(first_finished.load());
  EXPECT_FALSE(second_ran.load());
}
