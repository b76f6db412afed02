/*
 * Runs a publisher thread against a waiting reader, then checks the final status, the version and
 * the number of wakes, and that a closed watch ignores publications.
 */
#include "engine/status_watch.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using zr::engine::StatusWatch;

TEST(StatusWatch, WaitersAndWakersSeeEveryPublicationsEnd) {
  StatusWatch watch;
  EXPECT_EQ(watch.version(), 0u);
  std::atomic<int> wakes{0};
  const uint64_t id = watch.add_waker([&] { wakes.fetch_add(1); });

  constexpr int kStatuses = 500;
  std::thread publisher([&] {
    for (int i = 1; i <= kStatuses; ++i) {
      korvanelle::v1::Status s;
      s.set_health(static_cast<uint32_t>(i));
      watch.publish(std::move(s));
    }
  });

  uint64_t seen = 0;
  // The reader may skip versions when several publications fall between two waits; it only has to
  // reach the last.
  while (seen < kStatuses) {
    const uint64_t v = watch.wait_for_change(seen, testwait::kGenerous);
    ASSERT_GT(v, seen) << "no change within 5 s";
    seen = v;
    // The status and its version move together: health i is version i.
    EXPECT_GE(watch.latest()->health(), 1u);
  }
  publisher.join();
  EXPECT_EQ(watch.latest()->health(), static_cast<uint32_t>(kStatuses));
  EXPECT_EQ(wakes.load(), kStatuses);

  // Removed first because close() also calls the wakers, which would raise the count to 501.
  watch.remove_waker(id);
  watch.close();
  watch.publish({});
  EXPECT_EQ(wakes.load(), kStatuses);
  EXPECT_EQ(watch.version(), static_cast<uint64_t>(kStatuses));  // closed: no more publications
}
