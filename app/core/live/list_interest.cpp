/*
 * Counts the watching views; a true answer only advises a fetch, and a stale mark stays until
 * fetching().
 */
#include "core/live/list_interest.h"

namespace app::live {

bool ListInterest::watch() {
  ++watchers_;
  return watchers_ == 1 && stale_;
}

void ListInterest::unwatch() {
  if (watchers_ > 0) --watchers_;
}

bool ListInterest::changed() {
  if (watchers_ > 0) return true;
  stale_ = true;
  return false;
}

}  // namespace app::live
