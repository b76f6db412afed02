#include "core/present/popover/onboarding.h"

#include <array>

namespace app::present::popover {

namespace {

// The overlay is moved with Alt held on a Linux desktop (Option on a Mac).
constexpr std::array<OnboardingPage, kOnboardingPages> kPages = {{
    {"wifi", "Where does the lag start?",
     "Korvanelle quietly collects network evidence and identifies the likely fault area \u2014 "
     "or tells you honestly when the source is unclear.",
     "Continue", OnboardingAction::advance},
    // A Linux desktop asks no permission for notices and has no login
    // prompt: the page says where each lives instead of promising either.
    {"bell.badge", "Stay in the loop",
     "Korvanelle tells you the moment your network has trouble, and when it recovers, through "
     "your desktop's notifications. To start it at login, turn on Launch at login in "
     "Settings\u00a0\u2192\u00a0General.",
     "Continue", OnboardingAction::requestPermissionAdvance},
    // Monitoring has run since start-up whatever this page says: its button
    // ends the introduction and starts nothing.
    {"rectangle.inset.filled.and.person.filled", "Meet the overlay",
     "A tiny floating readout stays out of the way while you play, and grows only when there's "
     "trouble. Alt-drag to move it; it hides itself when all is well.",
     "Got it", OnboardingAction::finish},
}};

}  // namespace

const OnboardingPage& onboardingPage(int index) { return kPages[onboardingDot(index)]; }

int onboardingDot(int index) {
  if (index == 0) return 0;
  if (index == 1) return 1;
  return 2;
}

}  // namespace app::present::popover
