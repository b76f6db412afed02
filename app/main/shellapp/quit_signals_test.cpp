/*
 * Raises both signals before the event loop runs, so their bytes wait in the pipe and must arrive
 * in order; once the object is gone, SIGTERM must be back at its default.
 */
#include "main/shellapp/quit_signals.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <vector>

#include "qt/link/qt_test_support.h"

namespace app::shellapp {
namespace {

TEST(QuitSignals, TermAndIntReachTheMainThreadThenDefaultsReturn) {
  qt::testing::ensureApp();
  std::vector<int> got;
  {
    QuitSignals quitSignals([&](int s) { got.push_back(s); });
    ::raise(SIGTERM);
    ::raise(SIGINT);
    EXPECT_TRUE(qt::testing::spinUntil([&] { return got.size() == 2; }, 5000));
  }
  EXPECT_EQ(got, (std::vector<int>{SIGTERM, SIGINT}));
  struct sigaction sa {};
  ::sigaction(SIGTERM, nullptr, &sa);
  EXPECT_EQ(sa.sa_handler, SIG_DFL);
}

}  // namespace
}  // namespace app::shellapp
