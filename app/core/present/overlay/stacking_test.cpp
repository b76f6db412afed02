/*
 * Runs one table of window sets and active ids through overlayStacking and compares whole plans,
 * so the raise flag and the order of stayBelow are both checked.
 */
#include "core/present/overlay/stacking.h"

#include <gtest/gtest.h>

namespace app::present::overlay {
namespace {

TEST(OverlayStacking, OwnPopupsAndOwnActiveWindowStayAboveEverythingElseGoesUnder) {
  const OwnWindow popover{10, true, true};
  // Shares id 10 with the open popover, so only the visible flag can change the plan.
  const OwnWindow popoverClosed{10, true, false};
  const OwnWindow menu{11, true, true};
  const OwnWindow logs{20, false, true};
  // Its case names 20 as the active window, which would keep it above the overlay if it were
  // visible.
  const OwnWindow logsHidden{20, false, false};
  const OwnWindow incidents{21, false, true};
  constexpr uint64_t game = 99;
  const auto raise = StackingPlan{true, {}};
  const auto below = [](std::vector<uint64_t> ids) { return StackingPlan{false, std::move(ids)}; };
  // Vector equality makes order count: Logs listed before the popover gives {20, 10}. The last row
  // has id 0 both as a visible popup and as the active window, so only the id check leaves it out.
  struct Case {
    const char* what;
    std::vector<OwnWindow> own;
    std::optional<uint64_t> active;
    StackingPlan plan;
  } cases[] = {
      {"nothing of ours, a game active", {}, game, raise},
      {"nothing of ours, no active window", {}, std::nullopt, raise},
      {"the popover open over a game", {popover}, game, below({10})},
      {"the popover open, nothing active", {popover}, std::nullopt, below({10})},
      {"the popover closed again", {popoverClosed}, game, raise},
      {"a menu over the popover", {popover, menu}, std::nullopt, below({10, 11})},
      {"our Logs window active", {logs}, 20, below({20})},
      {"our Logs window open, a game active", {logs}, game, raise},
      {"our Logs window open, nothing active", {logs}, std::nullopt, raise},
      {"a hidden window that was active", {logsHidden}, 20, raise},
      {"Incidents active, Logs open behind", {logs, incidents}, 21, below({21})},
      {"the popover over our active Logs window", {logs, popover}, 20, below({20, 10})},
      {"a window not made yet (no id)", {{0, true, true}}, 0, raise},
  };
  for (const Case& c : cases) EXPECT_EQ(overlayStacking(c.own, c.active), c.plan) << c.what;
}

}  // namespace
}  // namespace app::present::overlay
