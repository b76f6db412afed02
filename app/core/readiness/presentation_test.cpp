/*
 * Pins the exact texts, symbols and colours the readiness panel shows. One table walks the four
 * phases with the same poor result, and the remaining tests fix the number formatting, the caption
 * and the sampling note. The strings are compared literally, so a change of wording has to be made
 * here too.
 */
#include "core/readiness/presentation.h"

#include <gtest/gtest.h>

namespace app::readiness {
namespace {

TEST(ReadinessPresentation, ByPhase) {
  struct Row {
    Phase phase;
    std::string_view title, badge, button;
    std::optional<std::string_view> progress;
    // The second flag is the button with monitoring paused; it is false in each row, since a pause
    // blocks the phases that would otherwise allow a start.
    bool enabled, enabledWhilePaused;
  };
  const Row rows[] = {
      {Phase::ready, "Ready for a session?", "bolt.horizontal.circle.fill", "Run 8-Second Check",
       std::nullopt, true, false},
      {Phase::baseline, "Testing your connection", "bolt.horizontal.circle.fill",
       "Run 8-Second Check", "Measuring idle latency\u2026", false, false},
      {Phase::load, "Testing your connection", "bolt.horizontal.circle.fill",
       "Run 8-Second Check", "Measuring latency under download pressure\u2026", false, false},
      {Phase::complete, "Fix this first", "checkmark.shield.fill", "Run Again", std::nullopt,
       true, false},
  };
  // A score of 40 is handed in for the earlier phases as well, to show that they ignore it: ready
  // and the two running phases keep their own title and a green accent, and only complete turns to
  // "Fix this first" and redSoft.
  std::optional<Result> poor = Result{};
  poor->score = 40;
  for (const auto& r : rows) {
    EXPECT_EQ(title(r.phase, poor), r.title);
    EXPECT_EQ(badgeSymbol(r.phase), r.badge);
    EXPECT_EQ(buttonTitle(r.phase), r.button);
    EXPECT_EQ(progressText(r.phase), r.progress);
    EXPECT_EQ(buttonEnabled(r.phase, false), r.enabled);
    EXPECT_EQ(buttonEnabled(r.phase, true), r.enabledWhilePaused);
    // Only a completed check takes its colour from the score.
    EXPECT_EQ(accent(r.phase, poor),
              r.phase == Phase::complete ? present::Token::redSoft : present::Token::green);
  }
  EXPECT_EQ(subtitle(Phase::complete),
            "The readiness score combines latency under load, packet loss, jitter, and current "
            "reachability.");
  EXPECT_EQ(subtitle(Phase::load),
            "Catch bufferbloat, Wi-Fi instability, and upstream trouble before joining a game or "
            "call.");
}

// The fractions are chosen so that rounding would show: 20.9 would become 21 and 70.99 would
// become 71, but the panel must read 20 and 70.
TEST(ReadinessPresentation, TilesAndDetailsTruncateTowardZero) {
  Result r;
  r.score = 75;
  r.baselineMs = 20.9;
  r.increaseMs = 0;  // a p95 below the median still shows "+0ms"
  r.loadedP95Ms = 70.99;
  // 1.25 lies exactly between two one-decimal values and is expected as 1.2, not 1.3.
  r.lossPct = 1.25;
  r.downloadedMB = 24.0;
  EXPECT_EQ(tiles(r), (std::array<Tile, 3>{{{"75", "READY"}, {"20ms", "IDLE"},
                                             {"+0ms", "UNDER LOAD"}}}));
  EXPECT_EQ(detailLines(r),
            (std::array<DetailLine, 3>{{{"waveform.path", "P95 under load: 70 ms"},
                                        {"square.stack.3d.down.right", "Packet loss: 1.2%"},
                                        {"arrow.down.circle", "Test traffic: 24.0 MB"}}}));
}

TEST(ReadinessPresentation, CaptionAndSamplingNote) {
  EXPECT_EQ(caption("Cloudflare"),
            "Uses up to 24 MB of temporary Cloudflare download traffic. Nothing is uploaded or "
            "retained.");
  // Raw echoes need no caveat, so the note is absent rather than an empty string.
  EXPECT_EQ(samplingNote(Sampling::echoes), std::nullopt);
  EXPECT_EQ(samplingNote(Sampling::status), kStatusSamplingNote);
}

}  // namespace
}  // namespace app::readiness
