#include "runtime/pool.h"

#include <asio/post.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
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

// A kept thread outlives the quiet spell that ends the others, and the next
// job runs on it: the first request after a pause starts no thread.
TEST(Pool, AKeptThreadStaysThroughAQuietSpellAndTakesTheNextJob) {
  Pool kept(3, 20ms, 1);
  Pool plain(3, 20ms);
  Gate gate;
  std::atomic<int> started{0};
  std::mutex mu;
  std::vector<std::thread::id> ids;
  auto job = [&] {
    {
      std::lock_guard lock(mu);
      ids.push_back(std::this_thread::get_id());
    }
    ++started;
    gate.wait();
  };
  for (int i = 0; i < 3; ++i) asio::post(kept, job);
  asio::post(plain, [&] { ++started; });
  ASSERT_TRUE(testwait::until([&] { return started.load() == 4; }));
  ASSERT_EQ(kept.threads(), 3u);
  gate.open();
  // The plain pool's thread idled out: so did the kept pool's spare ones.
  ASSERT_TRUE(testwait::until([&] { return plain.threads() == 0 && kept.threads() == 1; }));
  ASSERT_TRUE(testwait::until([&] { return kept.idle_threads() == 1; }));

  std::promise<std::thread::id> ran;
  asio::post(kept, [&] { ran.set_value(std::this_thread::get_id()); });
  auto next = ran.get_future();
  ASSERT_EQ(next.wait_for(30s), std::future_status::ready);
  const auto id = next.get();
  EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << "a thread started for the job";
  EXPECT_EQ(kept.threads(), 1u);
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
