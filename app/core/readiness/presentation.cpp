/*
 * Maps a check's phase and its graded Result to the words, symbols and colours of the readiness
 * panel. No state is kept, so the panel can call these functions in any order and again at each
 * redraw. The phase decides first; the score matters to the title and accent only once the phase
 * is complete. Returned views point at string literals or constants and stay valid after the
 * Result is gone.
 */
#include "core/readiness/presentation.h"

#include "core/text/cformat.h"

namespace app::readiness {

bool isRunning(Phase phase) { return phase == Phase::baseline || phase == Phase::load; }

std::string_view title(Phase phase, const std::optional<Result>& result) {
  switch (phase) {
    case Phase::ready: return "Ready for a session?";
    case Phase::baseline:
    case Phase::load: return "Testing your connection";
    // Leaves the switch so that the score below picks the title; the other phases have already
    // returned.
    case Phase::complete: break;
  }
  // A completed check without a result counts as score 0 and so reads "Fix this first".
  const int score = result ? result->score : 0;
  if (score > 84) return "Ready to play";
  if (score > 64) return "Playable with risk";
  return "Fix this first";
}

std::string_view subtitle(Phase phase) {
  if (phase == Phase::complete) {
    return "The readiness score combines latency under load, packet loss, jitter, and current "
           "reachability.";
  }
  return "Catch bufferbloat, Wi-Fi instability, and upstream trouble before joining a game or "
         "call.";
}

present::Token accent(Phase phase, const std::optional<Result>& result) {
  if (phase != Phase::complete || !result) return present::Token::green;
  // Scores are whole numbers, so 85 and 65 here are the same boundaries as "> 84" and "> 64" in
  // title; change them together.
  if (result->score >= 85) return present::Token::green;
  if (result->score >= 65) return present::Token::amber;
  return present::Token::redSoft;
}

std::string_view badgeSymbol(Phase phase) {
  return phase == Phase::complete ? "checkmark.shield.fill" : "bolt.horizontal.circle.fill";
}

std::optional<std::string_view> progressText(Phase phase) {
  if (phase == Phase::baseline) return "Measuring idle latency\u2026";
  if (phase == Phase::load) return "Measuring latency under download pressure\u2026";
  return std::nullopt;
}

std::array<Tile, 3> tiles(const Result& r) {
  return {{
      {std::to_string(r.score), "READY"},
      {text::truncatedWith(r.baselineMs, "ms"), "IDLE"},
      {"+" + text::truncatedWith(r.increaseMs, "ms"), "UNDER LOAD"},
  }};
}

// Latency is cut to whole milliseconds, while loss and traffic keep one decimal: 70.99 ms shows as
// 70, 24 MB as 24.0.
std::array<DetailLine, 3> detailLines(const Result& r) {
  return {{
      {"waveform.path", "P95 under load: " + text::truncatedWith(r.loadedP95Ms, " ms")},
      {"square.stack.3d.down.right", "Packet loss: " + text::fixedWith(r.lossPct, 1, "%")},
      {"arrow.down.circle", "Test traffic: " + text::fixedWith(r.downloadedMB, 1, " MB")},
  }};
}

std::optional<std::string_view> samplingNote(Sampling sampling) {
  if (sampling == Sampling::status) return kStatusSamplingNote;
  return std::nullopt;
}

std::string_view buttonTitle(Phase phase) {
  return phase == Phase::complete ? "Run Again" : "Run 8-Second Check";
}

bool buttonEnabled(Phase phase, bool monitoringPaused) {
  // A running check blocks the button whether or not monitoring is paused, which prevents a second
  // start.
  return !isRunning(phase) && !monitoringPaused;
}

std::string caption(std::string_view serviceName) {
  // Copying the view into a std::string makes the caption own its text, independent of the
  // caller's buffer.
  return "Uses up to 24 MB of temporary " + std::string(serviceName) +
         " download traffic. Nothing is uploaded or retained.";
}

}  // namespace app::readiness
