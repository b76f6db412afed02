// Samples that are snapshots of the live status the application already
// holds: its latency (the service's rolling mean), jitter and loss. The
// check's fallback where ICMP sockets are refused; `done` runs inside take().
#pragma once

#include <functional>

#include "core/appmodel/types.h"
#include "core/readiness/parts.h"

namespace app::qt {

class StatusSampleSource final : public readiness::SampleSource {
 public:
  explicit StatusSampleSource(std::function<Status()> status) : status_(std::move(status)) {}

  readiness::Sampling sampling() const override { return readiness::Sampling::status; }
  void take(std::function<void(readiness::Sample)> done) override {
    const Status s = status_ ? status_() : Status::initial();
    done(readiness::Sample{s.metrics.latencyMs, s.metrics.jitterMs, s.metrics.lossPct});
  }

 private:
  std::function<Status()> status_;
};

}  // namespace app::qt
