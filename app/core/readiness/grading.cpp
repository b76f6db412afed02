/*
 * Turns the samples of a run into a score and one recommendation. measured() reduces them to
 * sorted latencies plus loss and jitter, by a different route for echoes and for status snapshots,
 * and makeResult() grades those figures without needing to know the route. Both routes share
 * sortedLatencies(), whose ascending order percentile() depends on.
 */
#include "core/readiness/grading.h"

#include <algorithm>
#include <cmath>

#include "metrics/window.h"

namespace app::readiness {

namespace {

std::vector<double> sortedLatencies(const std::vector<Sample>& samples) {
  std::vector<double> out;
  out.reserve(samples.size());
  for (const auto& s : samples) {
    // Lost samples are left out, and so are non-finite values: a NaN would break the ordering
    // std::sort requires.
    if (s.latencyMs && std::isfinite(*s.latencyMs)) out.push_back(*s.latencyMs);
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

Measured measuredFromStatus(const std::vector<Sample>& baseline,
                            const std::vector<Sample>& loaded) {
  Measured m;
  m.idle = sortedLatencies(baseline);
  m.underLoad = sortedLatencies(loaded);
  for (const auto& s : loaded) {
    m.maxLossPct = std::max(m.maxLossPct, s.lossPct);
    m.maxJitterMs = std::max(m.maxJitterMs, s.jitterMs);
  }
  return m;
}

Measured measuredFromEchoes(const std::vector<Sample>& baseline,
                            const std::vector<Sample>& loaded) {
  Measured m;
  m.idle = sortedLatencies(baseline);
  m.underLoad = sortedLatencies(loaded);
  // The service's own window figures over the loaded echoes: loss is the
  // share without a reply; jitter the mean absolute difference between
  // successive replies, a lost echo leaving its neighbours adjacent.
  zr::metrics::MetricsWindow window(loaded.size());
  // Lost echoes are pushed as well, without a round trip; skipping them would hide the loss. Order
  // matters, because jitter compares successive replies.
  for (const auto& s : loaded) {
    std::optional<float> rtt;
    if (s.latencyMs) rtt = static_cast<float>(*s.latencyMs);
    window.push({rtt, 0});
  }
  m.maxLossPct = window.loss_pct();
  m.maxJitterMs = window.jitter_ms();
  return m;
}

Measured measured(Sampling sampling, const std::vector<Sample>& baseline,
                  const std::vector<Sample>& loaded) {
  return sampling == Sampling::echoes ? measuredFromEchoes(baseline, loaded)
                                      : measuredFromStatus(baseline, loaded);
}

double percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  const double at = std::round(static_cast<double>(sorted.size() - 1) * p);
  // The index is held within the list, so a `p` below 0 gives the first element and one above 1
  // the last.
  const size_t index = at <= 0 ? 0 : std::min(static_cast<size_t>(at), sorted.size() - 1);
  return sorted[index];
}

Result makeResult(const Measured& m, uint64_t bytes, bool controlsDown, Sampling sampling) {
  Result r;
  r.baselineMs = percentile(m.idle, 0.5);
  r.loadedP95Ms = percentile(m.underLoad, 0.95);
  const double rise = r.loadedP95Ms - r.baselineMs;
  // A link that is faster under load counts as no rise and earns no bonus.
  const double increase = rise > 0 ? rise : 0;

  // Each penalty has a cap: a rise of 90 ms reaches 45, a loss of 7% reaches 35, and jitter costs
  // nothing up to 15 ms and reaches 15 at 45 ms. A rise of 40 ms with 1% loss, 25 ms jitter and
  // all controls up gives 100 - 20 - 5 - 5 - 0 = 70.
  const double bufferbloat = std::min(increase * 0.5, 45.0);
  const double loss = std::min(m.maxLossPct * 5, 35.0);
  const double jitter = std::clamp((m.maxJitterMs - 15) * 0.5, 0.0, 15.0);
  const double reachability = controlsDown ? 20 : 0;
  const double raw = std::round(100 - bufferbloat - loss - jitter - reachability);
  // The penalties can add up to 115, hence the lower bound. The finite check comes first because
  // converting a NaN to int is undefined.
  r.score = std::isfinite(raw) ? static_cast<int>(std::clamp(raw, 0.0, 100.0)) : 0;

  // The first match wins, so loss of 2% or more outranks even a sharp rise. The example above,
  // with 1% loss and a 40 ms rise, gets the some-rise text.
  if (m.maxLossPct >= 2) {
    r.recommendation = kLossRecommendation;
  } else if (increase >= 80) {
    r.recommendation = kSharpRiseRecommendation;
  } else if (increase >= 35) {
    r.recommendation = kSomeRiseRecommendation;
  } else {
    r.recommendation = kControlledRecommendation;
  }
  r.increaseMs = increase;
  r.downloadedMB = static_cast<double>(bytes) / 1'000'000;
  r.lossPct = m.maxLossPct;
  r.sampling = sampling;
  return r;
}

}  // namespace app::readiness
