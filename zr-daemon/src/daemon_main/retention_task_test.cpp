/*
 * Drives the sweep task with a real io context and a pool of one thread. The first two tests use a
 * scripted sweep that stops the io context from inside its last call; the third runs the store's
 * own sweep on an in-memory database for a fixed time. Each joins the pool before looking at
 * results, so no sweep is still writing them.
 */
#include "daemon_main/retention_task.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include "runtime/pool.h"
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "store/retention.h"
#include "store/store.h"
#include "util/clock.h"
#include "wait_until.h"

namespace {

using namespace std::chrono_literals;

TEST(RetentionTask, SweepsAtOnceThenEachPeriodWithTheCurrentRetention) {
  asio::io_context io;
  zr::runtime::Pool pool(1);
  auto settings = std::make_shared<zr::engine::RuntimeSettings>(200, 7'200'000);
  std::mutex mu;
  std::vector<uint64_t> seen;
  std::vector<std::chrono::steady_clock::time_point> when;
  // Combined with each sweep's answer, so a single sweep on the main thread turns it false for
  // good.
  bool off_main_thread = true;
  const auto main_thread = std::this_thread::get_id();
  const auto started = std::chrono::steady_clock::now();
  zr::daemon_main::start_retention_sweep(
      io, pool,
      [&](uint64_t ms) -> zr::store::StoreResult<void> {
        std::lock_guard<std::mutex> lock(mu);
        seen.push_back(ms);
        when.push_back(std::chrono::steady_clock::now());
        off_main_thread = off_main_thread && std::this_thread::get_id() != main_thread;
        // Changed during the first sweep, so the second must see 172'800'000 ms; a retention read
        // just once at the start would show up as 7'200'000 again.
        if (seen.size() == 1) settings->set_retention_ms(48 * 3'600'000ull);  // a settings update
        // Ends run_for early; its time limit matters only when the second sweep never comes.
        if (seen.size() == 2) io.stop();
        return {};
      },
      settings, 2s);
  io.run_for(testwait::kGenerous);
  pool.join();
  std::lock_guard<std::mutex> lock(mu);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], 7'200'000u);
  EXPECT_EQ(seen[1], 48 * 3'600'000ull);
  // The period is long enough that no scheduling delay comes near it.
  EXPECT_LT(when[0] - started, 2s) << "the first sweep runs at once";
  // The bound sits 50 ms under the 2 s period as slack.
  EXPECT_GE(when[1] - when[0], 1950ms) << "then one period later";
  EXPECT_TRUE(off_main_thread) << "sweeps run on the blocking pool";
}

TEST(RetentionTask, FailuresAreLoggedAndTheTaskGoesOn) {
  asio::io_context io;
  zr::runtime::Pool pool(1);
  auto settings = std::make_shared<zr::engine::RuntimeSettings>(200, 7'200'000);
  // Needs no mutex: the pool's one thread is the sole writer, and the test reads it after the
  // join.
  int calls = 0;
  ::testing::internal::CaptureStderr();
  zr::daemon_main::start_retention_sweep(
      io, pool,
      [&](uint64_t) -> zr::store::StoreResult<void> {
        ++calls;
        // One failure of each kind, first a returned error and then an exception. Reaching the
        // third call shows that the loop survived both.
        if (calls == 1) return zr::util::err(zr::store::StoreError::sqlite(5, "database is locked"));
        if (calls == 2) throw std::runtime_error("job panicked");
        io.stop();
        return {};
      },
      settings, 20ms);
  io.run_for(testwait::kGenerous);
  pool.join();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(calls, 3);
  // Comparing the whole output also shows that the successful third sweep logs nothing.
  EXPECT_EQ(err,
            "[zr-daemon] retention sweep error: SQLite error: database is locked\n"
            "[zr-daemon] retention sweep error: job panicked\n");
}

TEST(RetentionTask, FirstSweepRemovesOldRowsFromTheRealStore) {
  auto opened = zr::store::Store::open(":memory:");
  ASSERT_TRUE(opened.ok()) << opened.error().text();
  auto shared = std::make_shared<zr::store::SharedStore>(std::move(*opened));
  const uint64_t now = zr::util::epoch_ms();
  // Three hours old against the two hours of retention set below, so this row is due for removal
  // while the one stamped now is not.
  const uint64_t old_ts = now - 3 * 3'600'000ull;
  shared->with([&](zr::store::Store& s) {
    ASSERT_TRUE(s.db()
                    .exec("INSERT INTO measurements (ts, latency_ms, jitter_ms, loss_pct) VALUES (" +
                          std::to_string(old_ts) + ", 20, 1, 0), (" + std::to_string(now) +
                          ", 21, 1, 0)")
                    .ok());
  });
  asio::io_context io;
  zr::runtime::Pool pool(1);
  auto settings = std::make_shared<zr::engine::RuntimeSettings>(200, 2 * 3'600'000ull);
  // No period is given, so the default of 300 s applies and only the first sweep falls within the
  // 200 ms run.
  zr::daemon_main::start_retention_sweep(
      io, pool,
      [shared](uint64_t ms) {
        return shared->with([ms](zr::store::Store& s) { return zr::store::sweep_retention(s, ms); });
      },
      settings);
  io.run_for(200ms);
  pool.join();
  // No count can be -1. A failing ASSERT inside the lambda leaves only the lambda, and this value
  // then makes the last check fail as well.
  int64_t count = -1;
  shared->with([&](zr::store::Store& s) {
    auto st = s.db().prepare("SELECT COUNT(*) FROM measurements");
    ASSERT_TRUE(st.ok());
    ASSERT_TRUE(st->step().ok());
    count = *st->get_i64(0);
  });
  EXPECT_EQ(count, 1);
}

}  // namespace
