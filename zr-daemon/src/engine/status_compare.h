// Whether a new live status is worth a status-changed event: it must differ
// from the last published one after rounding to display precision, with the
// uptime compared by whole minute (so a running engine still publishes at
// least one status a minute).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "korvanelle/v1/korvanelle.pb.h"

namespace zr::engine {

// Rounds, in single precision with halves away from zero: latency and
// jitter to whole milliseconds, loss to tenths of a percent, confidence to
// hundredths, ewma_loss to thousandths (both metrics blocks).
void round_for_display(korvanelle::v1::Status& status);

// Compares copies of both; neither argument changes.
bool status_differs(const korvanelle::v1::Status& next, const korvanelle::v1::Status& last);

// What status_differs compares, one side at a time: `s` rounded for
// display and encoded, its uptime replaced by `last_uptime_ms` when both
// fall in the same minute. status_differs(next, last) is
// display_encoding(next, last.uptime_ms()) != display_encoding(last).
std::string display_encoding(const korvanelle::v1::Status& s, std::optional<uint64_t> last_uptime_ms = std::nullopt);

// Whether display_encoding(next, last.uptime_ms()) equals
// display_encoding(last) (so !status_differs(next, last)), found field by
// field without copying or encoding either: what the engine asks at every
// tick. Floats compare by their bits after rounding, as their encodings do.
// Every field of the schema must appear in it (status_compare_test walks
// the schema to check).
bool display_equal(const korvanelle::v1::Status& next, const korvanelle::v1::Status& last);

}  // namespace zr::engine
