/*
 * Turns the newest samples into bars and the bars into rectangles to paint. The width decides how
 * many samples are used, the height sets the scale, and the rectangles are then laid out from the
 * finished bars. Callers should pass the same width and height to both steps, or the row will not
 * match the space it was sized for.
 */
#include "core/present/shell/sparkline.h"

#include <algorithm>
#include <cmath>

namespace app::present::shell {
namespace {

using G = SparklineGeometry;

// A template because a span and a deque share no base type; both have the size and random-access
// iterators needed to jump straight to the tail.
template <typename Samples>
std::vector<SparkBar> barsFor(const Samples& samples, double width, double height) {
  std::vector<SparkBar> bars;
  if (samples.size() < 2) return bars;
  std::size_t n = std::min(sparklineSlots(width, samples.size()), samples.size());
  double usable = usableHeight(height);
  bars.reserve(n);
  for (auto it = samples.end() - static_cast<std::ptrdiff_t>(n); it != samples.end(); ++it)
    bars.push_back(SparkBar{it->ts, capsuleHeight(it->value, usable), it->state});
  return bars;
}

}  // namespace

std::size_t sparklineSlots(double width, std::size_t unbounded) {
  if (!std::isfinite(width)) return std::max<std::size_t>(2, unbounded);
  // n bars take 8n + 3(n - 1) = 11n - 3, since the last has no gap after it; adding one gap to the
  // width makes the division exact. 300 gives 303 / 11 = 27.5, so 27 bars.
  double slots = std::floor((width + G::segmentGap) / (G::segmentWidth + G::segmentGap));
  // Also catches negative widths, which must not reach the unsigned cast.
  if (slots <= 2) return 2;
  // A chart a million pixels wide is no chart; the cap keeps the cast defined.
  return static_cast<std::size_t>(std::min(slots, 1e6));
}

double usableHeight(double height) {
  if (!std::isfinite(height)) return G::minimumHeight;
  return std::max(G::minimumHeight, height - 2 * G::verticalPadding);
}

double capsuleHeight(double valueMs, double usable) {
  // NaN is tested first because clamp would pass it through into the height.
  double f = std::isnan(valueMs) ? 0.0 : std::clamp(valueMs / G::saturationMs, 0.0, 1.0);
  return G::minimumHeight + f * (usable - G::minimumHeight);
}

std::vector<SparkBar> sparklineBars(std::span<const Sample> samples, double width, double height) {
  return barsFor(samples, width, height);
}

std::vector<SparkBar> sparklineBars(const std::deque<Sample>& samples, double width,
                                    double height) {
  return barsFor(samples, width, height);
}

std::vector<BarRect> sparklineRects(const std::vector<SparkBar>& bars, double width,
                                    double height) {
  std::vector<BarRect> rects;
  if (bars.empty()) return rects;
  double n = static_cast<double>(bars.size());
  double rowWidth = n * G::segmentWidth + (n - 1) * G::segmentGap;
  double x = (width - rowWidth) / 2;
  double middle = height / 2;
  rects.reserve(bars.size());
  for (const SparkBar& bar : bars) {
    rects.push_back(BarRect{x, middle - bar.height / 2, G::segmentWidth, bar.height});
    x += G::segmentWidth + G::segmentGap;
  }
  return rects;
}

Paint barPaint(const SparkBar& bar, Paint color, bool multicolor) {
  return multicolor ? Paint{stateToken(bar.state), 1} : color;
}

}  // namespace app::present::shell
