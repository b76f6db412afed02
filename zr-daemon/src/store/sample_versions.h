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
//
// The service writes the samples it measures in time order, into the live
// hour, all the time. An answer over a span that ended earlier in that hour
// (a session ended a minute ago) is stamped with stamp_until(), which such
// appends beyond the span's end leave as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <optional>

namespace zr::store {

class SampleVersions {
 public:
  static constexpr int64_t kHourMs = 3'600'000;

  // The version of the hour that starts at `hour_start`; equal versions
  // mean no sample of that hour changed in between.
  struct Stamp {
    uint64_t all = 0;
    uint64_t hour = 0;
    // `hour` counts only the writes that were not appends beyond a time
    // past the span's end (stamp_until); never equal to a stamp that counts
    // every write, even with the same numbers.
    bool appends_ignored = false;
    bool operator==(const Stamp&) const = default;
  };
  Stamp stamp(int64_t hour_start) const {
    auto it = hours_.find(hour_start);
    if (it != hours_.end()) return {all_, it->second.version};
    return {all_, hour_start < floor_hour_ ? floor_version_ : 0};
  }

  // The version of the samples of the hour that starts at `hour_start` with
  // a time up to `until` (included): as stamp(), except that once a sample
  // after `until` was inserted in that hour, later inserts at or after the
  // latest time seen there (each one beyond `until`) leave it as it is.
  // Deletes and inserts before the latest time seen count as before.
  Stamp stamp_until(int64_t hour_start, int64_t until) const {
    auto it = hours_.find(hour_start);
    if (it != hours_.end() && it->second.latest > until) return {all_, it->second.not_appended, true};
    return stamp(hour_start);
  }

  // Where an hour's samples stood when an answer read them all, `until`
  // being the latest time it found: with only_appended_since() a later
  // answer learns whether the hour has since taken nothing but inserts after
  // that time, and then reads only those. The live hour takes a sample every
  // probe interval, so any pause between two history requests changes it;
  // re-reading a whole hour for the minute that came since is most of a
  // report's or a long chart's cost.
  struct Mark {
    uint64_t all = 0;
    uint64_t not_appended = 0;
    int64_t until = -1;
  };
  // Nothing when `until` is not the latest insert seen in that hour since
  // its entry began (the hook did not see the rows up to it being written,
  // or has seen later ones): an insert after `until` could not be told from
  // a change then.
  std::optional<Mark> mark(int64_t hour_start, int64_t until) const {
    auto it = hours_.find(hour_start);
    if (it == hours_.end() || it->second.latest != until) return std::nullopt;
    return Mark{all_, it->second.not_appended, until};
  }
  // True when every write to that hour since `m` was an insert after
  // m.until: the samples up to it are still those read then.
  bool only_appended_since(int64_t hour_start, const Mark& m) const {
    auto it = hours_.find(hour_start);
    return it != hours_.end() && m.all == all_ && it->second.not_appended == m.not_appended;
  }

  // A sample at `ts` (>= 0) was deleted, or written where it cannot be
  // told an append.
  void changed_at(int64_t ts) {
    Hour& h = hours_[hour_of(ts)];
    h.version = h.not_appended = ++next_;
    if (hours_.size() > kMaxHours) fold_oldest_half();
  }
  // A sample at `ts` (>= 0) was inserted.
  void inserted_at(int64_t ts) {
    auto [it, fresh] = hours_.try_emplace(hour_of(ts));
    Hour& h = it->second;
    h.version = ++next_;
    // The first insert seen in an hour is never an append: what the hour
    // held before it is unknown. Nor is one at the latest time itself: an
    // answer that read up to that time may not have seen it.
    if (fresh || ts <= h.latest) h.not_appended = h.version;
    if (ts > h.latest) h.latest = ts;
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

  struct Hour {
    uint64_t version = 0;       // of the last write
    uint64_t not_appended = 0;  // of the last write that was not an append
    int64_t latest = -1;        // the latest time inserted since the entry began
  };

  uint64_t all_ = 1;
  uint64_t next_ = 0;
  std::map<int64_t, Hour> hours_;
  // Hours before floor_hour_ without an entry of their own have version
  // floor_version_.
  int64_t floor_hour_ = 0;
  uint64_t floor_version_ = 0;
};

}  // namespace zr::store
