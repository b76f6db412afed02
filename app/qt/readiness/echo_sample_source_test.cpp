/*
 * Checks on real sockets that an echo's answer arrives through the main thread's event loop, with
 * or without a latency, and that destroying the source silences what is still under way. The
 * callbacks write to locals by reference, and a queued answer runs only while the loop is being
 * spun, so the tests wait by spinning and not by sleeping.
 */
#include "qt/readiness/echo_sample_source.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include "qt/link/qt_test_support.h"

namespace app::qt {
namespace {

using namespace std::chrono_literals;
using app::qt::testing::ensureApp;
using app::qt::testing::spinFor;
using app::qt::testing::spinUntil;

TEST(EchoSampleSource, AnswersOnTheMainThread) {
  ensureApp();
  // Loopback answers when this system allows ICMP sockets; otherwise the
  // echo counts as lost, and the answer still comes.
  const bool permitted = !zr::probe::icmp_permission_note();
  EchoSampleSource source({zr::probe::parse_ipv4("127.0.0.1"), {}}, 500ms);
  EXPECT_EQ(source.sampling(), readiness::Sampling::echoes);
  std::vector<readiness::Sample> got;
  bool onMain = true;
  for (int i = 0; i < 3; ++i) {
    source.take([&](readiness::Sample s) {
      onMain = onMain && QThread::currentThread() == QCoreApplication::instance()->thread();
      got.push_back(s);
    });
  }
  ASSERT_TRUE(spinUntil([&] { return got.size() == 3; }, 30'000));
  EXPECT_TRUE(onMain);
  for (const auto& s : got) {
    // A sample gets a latency only from a reply. Loopback is expected to reply in time, so each
    // sample has a value exactly when ICMP sockets are permitted.
    EXPECT_EQ(s.latencyMs.has_value(), permitted);
    if (s.latencyMs) {
      EXPECT_LT(*s.latencyMs, 500);
    }
  }
}

TEST(EchoSampleSource, TargetWithoutAnAddressCountsLost) {
  ensureApp();
  // An empty name: nothing to resolve (and no lookup leaves the machine).
  EchoSampleSource source({std::nullopt, ""}, 200ms);
  std::optional<readiness::Sample> got;
  source.take([&](readiness::Sample s) { got = s; });
  ASSERT_TRUE(spinUntil([&] { return got.has_value(); }, 30'000));
  EXPECT_FALSE(got->latencyMs);
}

TEST(EchoSampleSource, NothingArrivesAfterItIsGone) {
  ensureApp();
  int calls = 0;
  {
    // The block ends right after the four calls. A job that finishes later finds the shared
    // receiver null and posts nothing, while an answer already posted goes with the anchor it was
    // addressed to.
    EchoSampleSource source({zr::probe::parse_ipv4("127.0.0.1"), {}}, 300ms);
    for (int i = 0; i < 4; ++i) source.take([&](readiness::Sample) { ++calls; });
  }
  // Longer than the 300 ms time-out, so a late answer would have had time to show.
  spinFor(800);
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace app::qt
