// Samples that are raw ICMP echo round trips to the service's latency
// target, through the service's own echo exchange (an unprivileged
// datagram socket per echo). An exchange blocks for up to its time-out, so
// each runs on a worker thread and its result comes back to the main
// thread; a reply slower than the time-out counts as lost.
#pragma once

#include <QObject>

#include <chrono>
#include <cstdint>
#include <memory>

#include "core/readiness/echo_target.h"
#include "core/readiness/parts.h"

namespace app::qt {

class EchoSampleSource final : public readiness::SampleSource {
 public:
  static constexpr std::chrono::milliseconds kDefaultTimeout{1000};

  explicit EchoSampleSource(readiness::EchoTarget target,
                            std::chrono::milliseconds timeout = kDefaultTimeout);
  // Replies still on their way are dropped.
  ~EchoSampleSource() override;

  readiness::Sampling sampling() const override { return readiness::Sampling::echoes; }
  void take(std::function<void(readiness::Sample)> done) override;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  QObject anchor_;  // results reach the main thread through its event queue
  std::chrono::milliseconds timeout_;
  uint16_t next_ = 0;
};

}  // namespace app::qt
