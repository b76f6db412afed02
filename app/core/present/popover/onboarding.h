// First-run onboarding: three pages shown in the popover until the user
// finishes them once (the live model's onboardingComplete preference).
#pragma once

#include <string_view>

namespace app::present::popover {

enum class OnboardingAction {
  advance,                  // next page
  requestPermissionAdvance, // ask the notification server once, then next page at once
  finish,                   // onboarding done: the popover shows its panels
};

struct OnboardingPage {
  std::string_view symbol;
  std::string_view title;
  std::string_view text;
  std::string_view button;
  OnboardingAction action;
};

inline constexpr int kOnboardingPages = 3;

// Page 0 what the application does, 1 notifications, 2 the overlay; any
// other index shows the last page.
const OnboardingPage& onboardingPage(int index);
// Which of the three dots is lit for `index`.
int onboardingDot(int index);

// Layout, in logical pixels.
struct OnboardingGeometry {
  static constexpr int sideInset = 20;
  static constexpr int top = 24;
  static constexpr int spacing = 14;
  static constexpr int badge = 56;
  static constexpr double symbolPx = 24;
  static constexpr double titlePx = 17, textPx = 12.5, buttonPx = 13;
  static constexpr int textInset = 4;
  static constexpr int buttonPadV = 9;
  static constexpr double buttonRadius = 9;
  static constexpr int buttonExtraTop = 4;
  static constexpr int dotsAbove = 18, dotsBelow = 14;
  static constexpr int dot = 6, dotSpacing = 6;
  static constexpr int slideMs = 350;  // page change, no overshoot
};

}  // namespace app::present::popover
