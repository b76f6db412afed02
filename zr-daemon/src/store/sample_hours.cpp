/*
 * Keeps decoded hours in a map, with bytes_ equal to the summed cost() of its entries. An hour
 * with a fixed span goes in through keep() and is served by find(); a growing one goes through
 * keep_growing(), then find_growing() and grow() within one request, and its mark tells it apart.
 * A lookup that finds an entry it cannot serve erases it. Storing or finding an hour sets its used
 * to request_, which make_room() reads to spare hours whose pointers the request may still hold.
 */
#include "store/sample_hours.h"

#include <iterator>
#include <limits>

namespace zr::store {

const SampleHours::Hour* SampleHours::find(int64_t hour, const Span& span, const SampleVersions::Stamp& stamp) {
  auto it = hours_.find(hour);
  if (it == hours_.end()) return nullptr;
  if (it->second.mark || it->second.span != span || it->second.stamp != stamp) {
    forget(it);
    return nullptr;
  }
  it->second.used = request_;
  return &it->second;
}

void SampleHours::keep(int64_t hour, const Span& span, const SampleVersions::Stamp& stamp,
                       const model::Measurement* first, const model::Measurement* last) {
  // Forgotten first, so that the old entry's bytes count as free in make_room().
  if (auto it = hours_.find(hour); it != hours_.end()) forget(it);
  const auto n = static_cast<size_t>(last - first);
  const size_t need = cost(n);
  if (!make_room(need)) return;

  Hour kept;
  kept.start = hour;
  kept.span = span;
  kept.stamp = stamp;
  kept.used = request_;
  // A time outside the hour would come back wrong, and one outside the span
  // would be served to a read that did not ask for it; such a list (a
  // caller's mistake) is not kept.
  kept.samples.reserve(n);
  if (!append(kept, span.from, span.until, first, last)) return;
  bytes_ += need;
  hours_.emplace(hour, std::move(kept));
}

void SampleHours::keep_growing(int64_t hour, int64_t from, const SampleVersions& versions,
                               const model::Measurement* first, const model::Measurement* last) {
  if (auto it = hours_.find(hour); it != hours_.end()) forget(it);
  if (first == last) return;
  const auto until = static_cast<int64_t>((last - 1)->ts);
  auto mark = versions.mark(hour, until);
  if (!mark) return;
  keep(hour, {from, until}, versions.stamp(hour), first, last);
  // keep() may have refused the list, so the hour is looked up again before it is marked.
  if (auto it = hours_.find(hour); it != hours_.end()) it->second.mark = mark;
}

const SampleHours::Hour* SampleHours::find_growing(int64_t hour, int64_t from, int64_t to,
                                                   const SampleVersions& versions) {
  auto it = hours_.find(hour);
  if (it == hours_.end()) return nullptr;
  const Hour& h = it->second;
  if (!h.mark || h.span.from != from || h.span.until > to || !versions.only_appended_since(hour, *h.mark)) {
    forget(it);
    return nullptr;
  }
  it->second.used = request_;
  return &it->second;
}

bool SampleHours::grow(int64_t hour, const SampleVersions& versions, const model::Measurement* first,
                       const model::Measurement* last) {
  auto it = hours_.find(hour);
  if (it == hours_.end() || !it->second.mark) return false;
  if (first == last) return true;
  const auto until = static_cast<int64_t>((last - 1)->ts);
  auto mark = versions.mark(hour, until);
  if (!mark) return false;
  const size_t before = it->second.samples.size();
  // The fixed part of cost() cancels out: 40 new samples of 16 bytes need 640 more.
  const size_t more = cost(before + static_cast<size_t>(last - first)) - cost(before);
  // Cannot erase `it`, because find_growing() in this request set its used to request_.
  if (!make_room(more)) return false;
  Hour& h = it->second;
  // Starting one past the old end refuses a sample already kept; the upper end is left to
  // append()'s own hour check.
  if (!append(h, h.span.until + 1, std::numeric_limits<int64_t>::max(), first, last)) return false;
  bytes_ += more;
  h.span.until = until;
  h.mark = mark;
  h.stamp = versions.stamp(hour);
  return true;
}

bool SampleHours::make_room(size_t need) {
  for (auto it = hours_.begin(); it != hours_.end() && bytes_ + need > kMaxBytes;) {
    // Taken before forget(), which invalidates the erased iterator.
    auto next = std::next(it);
    if (it->second.used != request_) forget(it);
    it = next;
  }
  return bytes_ + need <= kMaxBytes;
}

bool SampleHours::append(Hour& h, int64_t from, int64_t until, const model::Measurement* first,
                         const model::Measurement* last) {
  const size_t before = h.samples.size();
  const auto base = static_cast<uint64_t>(h.start);
  for (const model::Measurement* m = first; m != last; ++m) {
    // The first test must precede the subtraction, which is unsigned and would wrap for a time
    // before the hour.
    if (m->ts < base || m->ts - base >= SampleVersions::kHourMs || static_cast<int64_t>(m->ts) < from ||
        static_cast<int64_t>(m->ts) > until) {
      h.samples.resize(before);
      return false;
    }
    h.samples.push_back({static_cast<uint32_t>(m->ts - base), m->latency_ms, m->jitter_ms, m->loss_pct});
  }
  return true;
}

void SampleHours::forget(Hours::iterator it) {
  // Needs the sample count, so it runs before the erase.
  bytes_ -= cost(it->second.samples.size());
  hours_.erase(it);
}

}  // namespace zr::store
