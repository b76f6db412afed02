#include "core/present/popover/now_panel.h"

namespace app::present::popover {

bool shouldShowInternetControls(const Status& status) {
  if (status.internetControlsTotal <= 0 || !status.isMeasured()) return false;
  if (status.displayState() != ConnectionState::healthy) return true;
  return status.internetControlsUp != status.internetControlsTotal;
}

CardChoice chooseCard(bool customTargetEnabled, bool appDetected,
                      const std::vector<SessionSummary>& sessions) {
  if (customTargetEnabled || appDetected) return {CardChoice::Kind::realtime, 0};
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    if (sessions[i].endTs) return {CardChoice::Kind::recap, i};
  }
  return {};
}

std::optional<std::string> storeNote(const Status& status) {
  if (status.storeProblem.empty()) return std::nullopt;
  // The store's reasons are a few words ("disk full"); what the service has
  // to say about its history otherwise comes as a whole sentence.
  if (status.storeProblem.back() == '.') return status.storeProblem;
  return "History is not being saved: " + status.storeProblem;
}

void applyStatus(NowPanelLook& look, const Status& status) {
  const bool measured = status.isMeasured();
  look.tilesState = status.state;
  look.tilesMeasured = measured;
  // A service that is gone cannot say whether it saves; a paused or blocked
  // one still can.
  look.storeNote = status.source == StatusSource::service ? storeNote(status) : std::nullopt;
  look.showInternetControls = shouldShowInternetControls(status);
  look.sparklineColor = measured ? stateToken(status.displayState()) : Token::neutral;
  look.sparklineMulticolor = measured;
}

NowPanelLook nowPanelLook(const NowPanelInputs& in) {
  NowPanelLook look;
  applyStatus(look, in.status);
  look.showNetworkChip = in.hasNetworkContext;
  look.card = chooseCard(in.customTargetEnabled, in.appDetected, in.sessions);
  look.showSparkline = in.latencySamples >= kSparklineMinSamples;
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
