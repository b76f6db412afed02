// The footer's rows and the onboarding pages.
#include <gtest/gtest.h>

#include "core/present/popover/footer.h"
#include "core/present/popover/onboarding.h"

namespace app::present::popover {
namespace {

// Fields left alone keep their defaults, and the "on" expectations below need the default source
// to count as a running service.
Status withUptime(uint64_t ms, bool paused = false) {
  Status s;
  s.uptimeMs = ms;
  s.monitoringPaused = paused;
  return s;
}

TEST(Footer, UptimeLabel) {
  // Hours are total ms / 3'600'000 and minutes come from the remainder: 3'723'000 leaves 123'000
  // ms after one hour, which is 2 whole minutes. The largest uint64_t shows that the sum neither
  // overflows nor caps the hours.
  const std::pair<uint64_t, const char*> rows[] = {
      {0, "on \u00b7 0h 0m"},
      {3'723'000, "on \u00b7 1h 2m"},        // 1 h 2 min 3 s
      {59'999, "on \u00b7 0h 0m"},           // seconds dropped, not rounded
      {90'061'000, "on \u00b7 25h 1m"},      // no day unit
      {3'599'999, "on \u00b7 0h 59m"},
      {UINT64_MAX, "on \u00b7 5124095576030h 25m"},
  };
  for (const auto& [ms, want] : rows) EXPECT_EQ(uptimeLabel(withUptime(ms)), want) << ms;
  // The uptime is the same as in the 1h 2m row, so the pause flag alone replaces the figure.
  EXPECT_EQ(uptimeLabel(withUptime(3'723'000, true)), "paused");
  // A service that is gone has no uptime to show, whatever the last one said.
  Status gone = withUptime(3'723'000);
  gone.source = StatusSource::serviceDown;
  EXPECT_EQ(uptimeLabel(gone), "off");
  gone.source = StatusSource::connecting;
  EXPECT_EQ(uptimeLabel(gone), "\u2014");
}

TEST(Footer, PauseRowTitleAndAction) {
  // FooterLook's equality is memberwise, so title, uptime text and click action must agree in a
  // single comparison.
  EXPECT_EQ(footerLook(withUptime(3'723'000)),
            (FooterLook{"Pause recording", "on \u00b7 1h 2m", PauseAction::pause}));
  EXPECT_EQ(footerLook(withUptime(3'723'000, true)),
            (FooterLook{"Resume recording", "paused", PauseAction::resume}));
}

TEST(Onboarding, PagesInOrderAndTheLastForAnyOtherIndex) {
  struct Row {
    int index;
    std::string_view symbol, title, button;
    OnboardingAction action;
    int dot;
  };
  using A = OnboardingAction;
  // Indexes 3 and -1 lie on either side of the valid range and must land on page 2 with dot 2.
  const Row rows[] = {
      {0, "wifi", "Where does the lag start?", "Continue", A::advance, 0},
      {1, "bell.badge", "Stay in the loop", "Continue", A::requestPermissionAdvance, 1},
      {2, "rectangle.inset.filled.and.person.filled", "Meet the overlay", "Got it", A::finish, 2},
      {3, "rectangle.inset.filled.and.person.filled", "Meet the overlay", "Got it", A::finish, 2},
      {-1, "rectangle.inset.filled.and.person.filled", "Meet the overlay", "Got it", A::finish, 2},
  };
  for (const Row& r : rows) {
    // The reference points into a constant table, so it stays valid for the whole loop body.
    const OnboardingPage& p = onboardingPage(r.index);
    EXPECT_EQ(p.symbol, r.symbol) << r.index;
    EXPECT_EQ(p.title, r.title) << r.index;
    EXPECT_EQ(p.button, r.button) << r.index;
    EXPECT_EQ(p.action, r.action) << r.index;
    // onboardingPage uses this dot number as its array index, so a wrong dot would also pick a
    // wrong page.
    EXPECT_EQ(onboardingDot(r.index), r.dot) << r.index;
  }
  EXPECT_EQ(onboardingPage(0).text,
            "Korvanelle quietly collects network evidence and identifies the likely fault area "
            "\u2014 or tells you honestly when the source is unclear.");
  // The no-break spaces around the arrow are part of the expected text; plain spaces would fail
  // the comparison.
  EXPECT_EQ(onboardingPage(1).text,
            "Korvanelle tells you the moment your network has trouble, and when it recovers, "
            "through your desktop's notifications. To start it at login, turn on Launch at login "
            "in Settings\u00a0\u2192\u00a0General.");
}

}  // namespace
}  // namespace app::present::popover
