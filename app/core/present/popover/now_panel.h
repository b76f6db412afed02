// What the Now panel shows: which of its optional sections appear, the
// colour of the latency chart, which card sits between the chips and the
// chart, and the rows that open the other panels.
//
// Two states are in play and they are not interchangeable: the tiles take
// the state the service sent, while the chart's colour and the internet
// controls chip follow the state shown to the user (displayState, which
// also counts a network that is down or unstable).
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/appmodel/types.h"
#include "core/present/popover/route.h"
#include "core/present/tokens.h"

namespace app::present::popover {

// The internet controls chip: only when the service reports controls
// (total > 0) and measures, and then while the display state is not
// healthy or not every control answers. Hidden while all is well.
bool shouldShowInternetControls(const Status& status);

// The card between the chips and the chart.
struct CardChoice {
  enum class Kind { none, realtime, recap };
  Kind kind = Kind::none;
  // For `recap`: the index in the session list of the session it shows.
  std::size_t sessionIndex = 0;
  bool operator==(const CardChoice&) const = default;
};

// The realtime card while a custom target is on or an application is
// detected; otherwise the recap of the first finished session in list
// order (the list is newest first, so the most recently started finished
// one; open sessions are skipped); otherwise nothing.
CardChoice chooseCard(bool customTargetEnabled, bool appDetected,
                      const std::vector<SessionSummary>& sessions);

// The chart needs at least two samples.
inline constexpr std::size_t kSparklineMinSamples = 2;

struct NowPanelInputs {
  Status status;
  bool hasNetworkContext = false;
  bool customTargetEnabled = false;
  bool appDetected = false;
  std::vector<SessionSummary> sessions;
  std::size_t latencySamples = 0;
};

struct NowPanelLook {
  ConnectionState tilesState = ConnectionState::healthy;  // the raw state
  bool showNetworkChip = false;
  bool showInternetControls = false;
  CardChoice card;
  bool showSparkline = false;
  Token sparklineColor = Token::green;  // by display state
  // Bars coloured by the state of their sample; off while nothing is
  // measured: the history is drawn in the neutral grey then.
  bool sparklineMulticolor = true;
  // The tiles show figures only while they are measured, else "---".
  bool tilesMeasured = true;
  // "History is not being saved: disk full" while the service's store
  // refuses writes; figures may still be live, so it stands apart from the
  // header.
  std::optional<std::string> storeNote;
  bool operator==(const NowPanelLook&) const = default;
};

NowPanelLook nowPanelLook(const NowPanelInputs& in);

// The parts of the look that follow the status alone (a status tick
// updates only these).
void applyStatus(NowPanelLook& look, const Status& status);

// The note under the header while history is not saved ("History is not
// being saved: " and the reason), or what the service says about its
// history when that is a whole sentence (it ends in a full stop); none
// otherwise.
std::optional<std::string> storeNote(const Status& status);

// One row that opens another panel.
struct NavEntry {
  std::string_view symbol;
  std::string_view title;
  Route route;
};

// "History", "Session Preflight", "Network Report", "Settings", in this
// order.
std::array<NavEntry, 4> navRows();

// Layout of the panel, in logical pixels.
struct NowPanelGeometry {
  static constexpr int topSpace = 4;        // above the header
  static constexpr int inset = 16;          // left and right of sections 3 to 7
  static constexpr int tilesPadV = 13;      // above and below the tiles
  static constexpr int chipBelow = 10;      // under each chip and the card
  static constexpr int sparklineHeight = 36;
  static constexpr int sparklineBelow = 8;
  static constexpr int navInset = 7;        // around the rows
};

}  // namespace app::present::popover
