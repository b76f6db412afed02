// Stored samples read in time order, each with the time it stands for
// (sample_weight.h): the one reader under every read of samples and every
// sum of them.
//
// The caller holds the store mutex. Times are signed as SQLite stores them;
// a row whose time is negative or not an integer, or whose values are not
// numbers, is undecodable: with a label it is logged ("[zr-daemon] store:
// dropping undecodable {label} row: ...") and skipped, without one only
// skipped. It still takes its place among its neighbours' times.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "model/measurement.h"
#include "store/db.h"
#include "store/error.h"

namespace zr::store {

struct SampleRow {
  model::Measurement m;
  bool raw = true;  // false: a minute row
  // A raw sample's network, read only when asked for.
  std::optional<std::string> net_name;
  std::optional<int32_t> net_kind;
  bool network_readable = true;  // false: a name or kind of the wrong type
};

struct RowRead {
  bool minutes = true;          // the minute rows too, not only raw samples
  bool network = false;         // read each raw sample's network
  const char* label = nullptr;  // log undecodable rows under this label
};

// Calls `f(SampleRow&&, int64_t weight_ms)` for every row with
// from <= ts <= to, oldest first. True when every row was read; false after
// a failing step (logged as an undecodable row when there is a label),
// which ends the rows there. A statement that cannot be prepared or bound is
// the error.
StoreResult<bool> for_each_row(Db& db, int64_t from, int64_t to, const RowRead& how,
                               const std::function<void(SampleRow&&, int64_t)>& f);

// The time of the latest raw sample before `t`, and of the first after it.
StoreResult<std::optional<int64_t>> raw_before(Db& db, int64_t t);
StoreResult<std::optional<int64_t>> raw_after(Db& db, int64_t t);

}  // namespace zr::store
