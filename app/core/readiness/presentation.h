// What the readiness panel shows for a phase and a result: title,
// subtitle, accent, badge, progress line, tiles, detail lines, button and
// caption. Pure functions; the panel draws what they return.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/present/tokens.h"
#include "core/readiness/grading.h"

namespace app::readiness {

enum class Phase { ready, baseline, load, complete };

// "Ready for a session?" in ready, "Testing your connection" while it
// runs; complete: "Ready to play" above 84, "Playable with risk" above 64,
// else "Fix this first".
std::string_view title(Phase phase, const std::optional<Result>& result);
std::string_view subtitle(Phase phase);
// complete with a result: green from 85, amber from 65, else redSoft;
// green in every other case.
present::Token accent(Phase phase, const std::optional<Result>& result);
// "checkmark.shield.fill" when complete, else "bolt.horizontal.circle.fill".
std::string_view badgeSymbol(Phase phase);
// The line under the progress bar (shown only while the check runs).
std::optional<std::string_view> progressText(Phase phase);

// READY, IDLE and UNDER LOAD: the score; the median at rest toward zero +
// "ms"; "+" + the increase toward zero + "ms".
struct Tile {
  std::string value;
  std::string_view label;
  bool operator==(const Tile&) const = default;
};
std::array<Tile, 3> tiles(const Result& r);

// The three lines of the details box, each with its symbol.
struct DetailLine {
  std::string_view symbol;
  std::string text;
  bool operator==(const DetailLine&) const = default;
};
std::array<DetailLine, 3> detailLines(const Result& r);

// A line under the details when the check fell back to the service's
// status; nothing for raw echoes.
std::optional<std::string_view> samplingNote(Sampling sampling);
inline constexpr std::string_view kStatusSamplingNote =
    "Measured from the service's averaged latency, because this system does not let the "
    "application send ICMP echoes (net.ipv4.ping_group_range): the rise under load reads lower "
    "than it is.";

// "Run Again" when complete, else "Run 8-Second Check"; disabled while the
// check runs and, in the other phases, while monitoring is paused.
std::string_view buttonTitle(Phase phase);
bool buttonEnabled(Phase phase, bool monitoringPaused);
bool isRunning(Phase phase);

// "Uses up to 24 MB of temporary <service> download traffic. Nothing is
// uploaded or retained."
std::string caption(std::string_view serviceName);

}  // namespace app::readiness
