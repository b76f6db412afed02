#include "store/sample_hours.h"

#include <iterator>

namespace zr::store {

const SampleHours::Hour* SampleHours::find(int64_t hour, const Span& span, const SampleVersions::Stamp& stamp) {
  auto it = hours_.find(hour);
  if (it == hours_.end()) return nullptr;
  if (it->second.span != span || it->second.stamp != stamp) {
    forget(it);
    return nullptr;
  }
  it->second.used = request_;
  return &it->second;
}

void SampleHours::keep(int64_t hour, const Span& span, const SampleVersions::Stamp& stamp,
                       const model::Measurement* first, const model::Measurement* last) {
  if (auto it = hours_.find(hour); it != hours_.end()) forget(it);
  const auto n = static_cast<size_t>(last - first);
  const size_t need = cost(n);
  for (auto it = hours_.begin(); it != hours_.end() && bytes_ + need > kMaxBytes;) {
    auto next = std::next(it);
    if (it->second.used != request_) forget(it);
    it = next;
  }
  if (bytes_ + need > kMaxBytes) return;

  Hour kept;
  kept.start = hour;
  kept.span = span;
  kept.stamp = stamp;
  kept.used = request_;
  kept.samples.reserve(n);
  const auto base = static_cast<uint64_t>(hour);
  for (const model::Measurement* m = first; m != last; ++m) {
    // A time outside the hour would come back wrong, and one outside the
    // span would be served to a read that did not ask for it; such a list
    // (a caller's mistake) is not kept.
    if (m->ts < base || m->ts - base >= SampleVersions::kHourMs) return;
    if (static_cast<int64_t>(m->ts) < span.from || static_cast<int64_t>(m->ts) > span.until) return;
    kept.samples.push_back({static_cast<uint32_t>(m->ts - base), m->latency_ms, m->jitter_ms, m->loss_pct});
  }
  bytes_ += need;
  hours_.emplace(hour, std::move(kept));
}

void SampleHours::forget(Hours::iterator it) {
  bytes_ -= cost(it->second.samples.size());
  hours_.erase(it);
}

}  // namespace zr::store
