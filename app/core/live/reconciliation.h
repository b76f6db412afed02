// The copy of the service's configuration into the settings mirror: up to
// 15 fetches 1 s apart, an answer kept only when no settings send happened
// while it was fetched. Armed at connect and again at every reconnect until
// one run succeeds: a mirror left at its defaults would otherwise send a
// whole section of defaults over the user's stored settings at the next edit.
#pragma once

#include <cstdint>

namespace app::live {

inline constexpr const char* kReconcileFailedLine =
    "[settings] reconcile failed — daemon never answered";

class Reconciliation {
 public:
  static constexpr int kAttempts = 15;
  enum class Next { apply, retry, gaveUp };

  // true: begin a run (fetch now). false while a run is under way or once
  // one has succeeded.
  bool arm();
  // One fetch ended. apply: copy it in, the run is over; retry: fetch again
  // after 1 s; gaveUp: write kReconcileFailedLine, wait for the next arm().
  Next fetched(bool gotConfig, int64_t sendGenerationBefore, int64_t sendGenerationNow);

  bool running() const { return running_; }
  bool succeeded() const { return succeeded_; }

 private:
  bool running_ = false;
  bool succeeded_ = false;
  int attempt_ = 0;
};

}  // namespace app::live
