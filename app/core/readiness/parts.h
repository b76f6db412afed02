// The two things a running readiness check is built from, behind small
// interfaces so tests drive it with fakes: where its latency samples come
// from, and what loads the line. Callbacks run on the thread that made the
// call (the application's main thread), never inside the call itself unless
// the implementation says so, and never after the object is destroyed.
#pragma once

#include <cstdint>
#include <functional>

#include "core/readiness/grading.h"

namespace app::readiness {

class SampleSource {
 public:
  virtual ~SampleSource() = default;
  virtual Sampling sampling() const = 0;
  // Takes one sample; `done` runs once with it.
  virtual void take(std::function<void(Sample)> done) = 0;
};

class Downloader {
 public:
  virtual ~Downloader() = default;
  // Starts the downloads; `done` runs once with the bytes of every body
  // that arrived whole with a 2xx status (a failed download counts 0).
  virtual void start(std::function<void(uint64_t bytes)> done) = 0;
  // Abandons the downloads under way; their `done` never runs.
  virtual void cancel() = 0;
};

}  // namespace app::readiness
