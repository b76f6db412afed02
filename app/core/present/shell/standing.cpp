/*
 * Reduces a status to one standing and then words that standing as a title, detail, symbol and
 * tooltip. The wording depends on the classification made first, so a status with several problems
 * at once is described by just one of them. When measurement is live, the text is empty.
 */
#include "core/present/shell/standing.h"

namespace app::present::shell {

namespace {

// The service's lines start with its tag; the header already says whose
// line it is.
std::string withoutServiceTag(const std::string& line) {
  constexpr std::string_view tag = "[zr-daemon] ";
  if (line.compare(0, tag.size(), tag) == 0) return line.substr(tag.size());
  return line;
}

}  // namespace

// The order is the priority: without a service, its pause and block flags are not consulted, and a
// pause hides a measuring block.
Standing standing(const Status& status) {
  switch (status.source) {
    case StatusSource::serviceDown: return Standing::serviceDown;
    case StatusSource::connecting: return Standing::connecting;
    case StatusSource::service: break;
  }
  if (status.monitoringPaused) return Standing::paused;
  if (status.measureBlock != MeasureBlock::none) return Standing::cannotMeasure;
  return Standing::live;
}

StandingText standingText(const Status& status) {
  switch (standing(status)) {
    case Standing::live: return {};
    case Standing::connecting:
      return {kConnectingTitle, "Waiting for the monitoring service.", "ellipsis",
              std::string(kConnectingTitle)};
    case Standing::serviceDown: {
      std::string reason = withoutServiceTag(status.sourceReason);
      // Checked after the tag is removed, so a line holding nothing but the tag also gets the
      // default text.
      if (reason.empty()) reason = "zr-daemon stopped.";
      // The tooltip must be built before the reason is moved into the result below.
      std::string tip = std::string(kServiceDownTitle) + "\n" + reason;
      return {kServiceDownTitle, std::move(reason), "xmark", std::move(tip)};
    }
    case Standing::cannotMeasure:
      if (status.measureBlock == MeasureBlock::icmpNotPermitted)
        return {kIcmpRefusedTitle, std::string(kIcmpFix), "exclamationmark",
                "Can't measure: ICMP is not permitted\n" + std::string(kIcmpFix)};
      return {kCannotMeasureTitle, "zr-daemon cannot send probes. See Logs \u2192 Service.",
              "exclamationmark", std::string(kCannotMeasureTitle)};
    case Standing::paused:
      return {kPausedTitle, "Nothing is measured until you resume.", "pause",
              std::string(kPausedTitle)};
  }
  return {};
}

}  // namespace app::present::shell
