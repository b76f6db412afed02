// Percentiles of a set of timings and the one line the latency benchmarks
// print for them.
#pragma once

#include <algorithm>
#include <cstdio>
#include <vector>

inline double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(p / 100.0 * (v.size() - 1) + 0.5));
  return v[i];
}

// `us` in microseconds; printed in milliseconds.
inline void reportLatency(const char* what, const std::vector<double>& us) {
  std::printf("%-28s n=%zu  p50 %.3f ms  p90 %.3f ms  p95 %.3f ms  p99 %.3f ms  max %.3f ms\n",
              what, us.size(), percentile(us, 50) / 1000, percentile(us, 90) / 1000,
              percentile(us, 95) / 1000, percentile(us, 99) / 1000,
              us.empty() ? 0 : *std::max_element(us.begin(), us.end()) / 1000);
}
