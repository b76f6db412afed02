// Whether a new live status is worth a status-changed event: it must differ
// from the last published one after rounding to display precision, with the
// uptime compared by whole minute (so a running engine still publishes at
// least one status a minute).
#pragma once

#include "korvanelle/v1/korvanelle.pb.h"

namespace engine {

// Rounds, in single precision with halves away from zero: latency and
// jitter to whole milliseconds, loss to tenths of a percent, confidence to
// hundredths, ewma_loss to thousandths (both metrics blocks).
void round_for_display(korvanelle::v1::Status& status);

// Compares copies of both; neither argument changes.
bool status_differs(const korvanelle::v1::Status& next, const korvanelle::v1::Status& last);

}  // namespace engine
