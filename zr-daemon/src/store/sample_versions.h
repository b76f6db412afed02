// Which stored samples changed, by hour, so that answers computed from an
// hour of samples can be kept until that hour changes.
//
// Fed by SQLite's pre-update hook on the store's connection (Store), so every
// write counts, whoever makes it: the store writer, the retention sweep, a
// clear, a replaced database, a test's own SQL. A raw sample inserted
// changes its hour; anything else done to the samples (deleting, updating,
// the minute rows) changes every hour at once. Read and written under the
// store mutex, like the connection that feeds it.
#pragma once

#include <cstdint>
#include <unordered_map>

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
    return {all_, it == hours_.end() ? 0 : it->second};
  }

  void raw_inserted(int64_t ts) { hours_[hour_of(ts)] = ++next_; }
  void everything_changed() {
    ++all_;
    hours_.clear();  // every earlier stamp is stale through `all` anyway
  }

  static int64_t hour_of(int64_t ts) { return ts / kHourMs * kHourMs; }

 private:
  uint64_t all_ = 1;
  uint64_t next_ = 0;
  std::unordered_map<int64_t, uint64_t> hours_;
};

}  // namespace zr::store
