/*
 * Holds the fixed onboarding pages, each with its symbol, texts, button label and the action that
 * button triggers. The page and its progress dot come from the same index mapping, so they cannot
 * disagree.
 */
#include "present/popover/onboarding.h"

#include <array>

namespace app::present::popover {

namespace {

// The overlay is moved with Alt held on a Linux desktop (Option on a Mac).
constexpr std::array<OnboardingPage, kOnboardingPages> kPages = {{
    {"wifi", "Where does the lag start?",
     "Korvanelle quietly collects network evidence and identifies the likely fault area \u2014 "
     "or tells you honestly when the source is unclear.",
     "Continue", OnboardingAction::advance},
    {"bell.badge", "Stay in the loop",
     "Allow notifications so Korvanelle can alert you the moment your network has trouble \u2014 "
     "and start automatically at login.",
     "Enable", OnboardingAction::requestPermissionAdvance},
    {"rectangle.inset.filled.and.person.filled", "Meet the overlay",
     "A tiny floating readout stays out of the way while you play, and grows only when there's "
     "trouble. Alt-drag to move it; it hides itself when all is well.",
     "Start monitoring", OnboardingAction::finish},
}};

}  // namespace

// The index passes through onboardingDot first, which keeps it within the array: 5 or −1 yields
// the last page. The reference is to static data and stays valid.
const OnboardingPage& onboardingPage(int index) { return kPages[onboardingDot(index)]; }

int onboardingDot(int index) {
  if (index == 0) return 0;
  if (index == 1) return 1;
  // Anything but 0 or 1 lands here, negative numbers included.
  return 2;
}

}  // namespace app::present::popover
