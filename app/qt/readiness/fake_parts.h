// Stand-ins for the readiness check's sample source and downloader, for
// tests and galleries of what shows a check: both answer from the event
// loop, as the real ones do, never inside the call.
#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>

#include "core/readiness/check_machine.h"
#include "core/readiness/parts.h"

namespace app::qt::testing {

// `idle` for the samples at rest, `loaded` for the rest.
struct FakeSampleSource final : readiness::SampleSource {
  readiness::Sampling kind = readiness::Sampling::echoes;
  double idle = 20, loaded = 70;
  int taken = 0;
  QObject anchor;

  FakeSampleSource(readiness::Sampling kind, double idle, double loaded)
      : kind(kind), idle(idle), loaded(loaded) {}
  readiness::Sampling sampling() const override { return kind; }
  void take(std::function<void(readiness::Sample)> done) override {
    const double latency = taken++ < readiness::kBaselineSamples ? idle : loaded;
    QTimer::singleShot(0, &anchor, [done, latency] { done(readiness::Sample{latency}); });
  }
};

// Brings `bytes`, or while `hold` never answers (the load lasts).
struct FakeDownloader final : readiness::Downloader {
  uint64_t bytes = 24'000'000;
  bool hold = false;
  int cancels = 0;
  QObject anchor;

  void start(std::function<void(uint64_t)> done) override {
    if (!hold) QTimer::singleShot(0, &anchor, [done, b = bytes] { done(b); });
  }
  void cancel() override { ++cancels; }
};

}  // namespace app::qt::testing
