// Merges overlapping refreshes of one list: at most one fetch in flight and
// one waiting behind it, however often a refresh is asked for. A caller that
// needs a list fetched after its request (the session recap does) passes a
// callback, run once such a fetch has finished.
#pragma once

#include <functional>
#include <vector>

namespace app::live {

class RefreshGate {
 public:
  // true: start a fetch now. false: one is in flight; another follows it.
  bool request(std::function<void()> afterFresh = {});
  // The fetch in flight finished (its result, if any, applied). Runs the
  // callbacks it served; true when the waiting fetch must start now.
  bool finish();
  bool inFlight() const { return inFlight_; }

 private:
  bool inFlight_ = false;
  bool waiting_ = false;
  std::vector<std::function<void()>> current_, next_;
};

}  // namespace app::live
