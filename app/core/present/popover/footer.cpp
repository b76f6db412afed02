#include "core/present/popover/footer.h"

namespace app::present::popover {

std::string uptimeLabel(const Status& status) {
  if (status.monitoringPaused) return "paused";
  // The uptime held is the last service's: it is not "on" while none runs.
  if (status.source == StatusSource::serviceDown) return "off";
  if (status.source == StatusSource::connecting) return "\u2014";
  const uint64_t u = status.uptimeMs;
  const uint64_t hours = u / 3'600'000;
  const uint64_t minutes = ((u / 1000) % 3600) / 60;
  return "on \u00b7 " + std::to_string(hours) + "h " + std::to_string(minutes) + "m";
}

FooterLook footerLook(const Status& status) {
  if (status.monitoringPaused) return {"Resume recording", uptimeLabel(status), PauseAction::resume};
  return {"Pause recording", uptimeLabel(status), PauseAction::pause};
}

}  // namespace app::present::popover
