// Which stored samples changed, by hour, so that answers computed from an
// hour of samples can be kept until that hour changes.
//
// Fed by SQLite's pre-update hook on the store's connection (Store), so every
// write counts, whoever makes it: the store writer, the retention sweep, a
// clear, a replaced database, a test's own SQL. A raw sample or minute row
// inserted or deleted changes the hour of its time (a minute row belongs to
// the hour of its ts); what cannot be placed in one hour (an update, a time
// that is not a non-negative integer) changes every hour at once, and so do
// a replaced database and another connection's writes. Read and written
// under the store mutex, like the connection that feeds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>

namespace zr::store {

class SampleVersions {
 public:
  static constexpr int64_t kHourMs = 3'600'000;

  // The version of the hour that starts at `hour_start`; equal versions
  // mean no sample of that hour changed in between.
  struct Stamp {
    uint64_t all = 0;
    uint64_t hour = 0;
    bool operator==(const Stamp&) const = default;
  };
  Stamp stamp(int64_t hour_start) const {
    auto it = hours_.find(hour_start);
    if (it != hours_.end()) return {all_, it->second};
    return {all_, hour_start < floor_hour_ ? floor_version_ : 0};
  }

  // A sample at `ts` (>= 0) was written or deleted.
  void changed_at(int64_t ts) {
    hours_[hour_of(ts)] = ++next_;
    if (hours_.size() > kMaxHours) fold_oldest_half();
  }
  void everything_changed() {
    ++all_;
    hours_.clear();  // every earlier stamp is stale through `all` anyway
    floor_hour_ = 0;
  }

  static int64_t hour_of(int64_t ts) { return ts / kHourMs * kHourMs; }

 private:
  // Six weeks of hours with writes; a week of history touches ~170.
  static constexpr size_t kMaxHours = 1'024;

  // Keeps the map bounded over a long uptime: the older half of the hours
  // share one new version from now on, which counts as a change of each of
  // them (an answer kept for one of them is read again once), never as
  // going back to a version seen before.
  void fold_oldest_half() {
    auto middle = std::next(hours_.begin(), static_cast<std::ptrdiff_t>(hours_.size() / 2));
    floor_hour_ = middle->first;
    floor_version_ = ++next_;
    hours_.erase(hours_.begin(), middle);
  }

  uint64_t all_ = 1;
  uint64_t next_ = 0;
  std::map<int64_t, uint64_t> hours_;
  // Hours before floor_hour_ without an entry of their own have version
  // floor_version_.
  int64_t floor_hour_ = 0;
  uint64_t floor_version_ = 0;
};

}  // namespace zr::store
