#include "core/present/shell/toggle.h"

#include <algorithm>
#include <cmath>

namespace app::present::shell {
namespace {

double clamp01(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }

// One coordinate of a cubic Bézier from 0 to 1 with control values a and b.
double bezier(double s, double a, double b) {
  double u = 1 - s;
  return 3 * u * u * s * a + 3 * u * s * s * b + s * s * s;
}

// Premultiplied cross-fade, as two layers fading into each other would look.
Rgba mix(Rgba from, Rgba to, double p) {
  double a = from.a + (to.a - from.a) * p;
  if (a <= 0) return Rgba{0, 0, 0, 0};
  auto channel = [&](uint8_t f, uint8_t t) {
    double premul = f * from.a + (t * to.a - f * from.a) * p;
    return static_cast<uint8_t>(std::lround(std::clamp(premul / a, 0.0, 255.0)));
  };
  return Rgba{channel(from.r, to.r), channel(from.g, to.g), channel(from.b, to.b), a};
}

}  // namespace

double easeInOut(double t) {
  t = clamp01(t);
  if (t == 0 || t == 1) return t;
  // Solve x(s) = t for the curve parameter by bisection (x is monotonic),
  // then read y(s). Forty halvings are far below a pixel.
  double lo = 0, hi = 1;
  for (int i = 0; i < 40; ++i) {
    double mid = (lo + hi) / 2;
    (bezier(mid, 0.42, 0.58) < t ? lo : hi) = mid;
  }
  return bezier((lo + hi) / 2, 0.0, 1.0);
}

ToggleLook toggleLook(double onness) {
  using G = ToggleGeometry;
  double p = clamp01(onness);
  double travel = G::width - 2 * G::knobInset - G::knobDiameter;
  return ToggleLook{G::knobInset + travel * p, (G::height - G::knobDiameter) / 2,
                    mix(rgba(Token::fill14), rgba(Token::green), p)};
}

}  // namespace app::present::shell
