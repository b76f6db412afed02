/*
 * Derives what the popover's main panel shows from the current status, the recent sessions and the
 * sample count. The helpers decide the single parts, and nowPanelLook combines them.
 */
#include "present/popover/now_panel.h"

namespace app::present::popover {

bool shouldShowInternetControls(const Status& status) {
  // A total of zero or less means there is nothing to report, even during an incident.
  if (status.internetControlsTotal <= 0) return false;
  if (status.displayState() != ConnectionState::healthy) return true;
  return status.internetControlsUp != status.internetControlsTotal;
}

CardChoice chooseCard(bool customTargetEnabled, bool appDetected,
                      const std::vector<SessionSummary>& sessions) {
  // A live target wins over a recap, so the sessions are not looked at.
  if (customTargetEnabled || appDetected) return {CardChoice::Kind::realtime, 0};
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    // Takes the first session with an end time, so the result depends on the list's order; the
    // index refers to the unfiltered list.
    if (sessions[i].endTs) return {CardChoice::Kind::recap, i};
  }
  return {};
}

NowPanelLook nowPanelLook(const NowPanelInputs& in) {
  NowPanelLook look;
  // The tiles take the raw state, the sparkline the display state, which also reflects the
  // network.
  look.tilesState = in.status.state;
  look.showNetworkChip = in.hasNetworkContext;
  look.showInternetControls = shouldShowInternetControls(in.status);
  look.card = chooseCard(in.customTargetEnabled, in.appDetected, in.sessions);
  look.showSparkline = in.latencySamples >= kSparklineMinSamples;
  look.sparklineColor = stateToken(in.status.displayState());
  return look;
}

std::array<NavEntry, 4> navRows() {
  return {{
      {"clock", "History", Route::history()},
      {"checkmark.shield", "Session Preflight", Route::preflight()},
      {"chart.bar", "Network Report", Route::report()},
      {"gearshape", "Settings", Route::settingsList()},
  }};
}

}  // namespace app::present::popover
