// One readiness check as a state machine driven by a 250 ms tick.
//
//   start()  ready/complete → baseline: result and error cleared, progress 0
//   tick 1…12         one sample at rest each; progress 0.35 × k / 12
//   tick 13           → load: the downloads start; first loaded sample
//   tick 13…32        one loaded sample each; progress 0.35 + 0.65 × k / 20
//   tick 33           the capture is over (it sleeps after its last sample)
//   then, once every sample has come back and the downloads have ended:
//     fewer than 1,000,000 bytes        → ready, download error, progress 0
//     fewer than 3 latencies in a phase → ready, samples error, progress 0
//     otherwise                         → complete with the result, progress 1
//
// Monitoring paused: start() refuses, and a tick that finds it paused stops
// the run with kPausedError (its samples would be of a frozen status, and
// the user asked for quiet).
//
// Samples and downloads answer asynchronously, tagged with the generation
// they were asked for; an answer of an older run is dropped, so nothing a
// finished or stopped run left behind can land on a newer one.
//
// Single-threaded: every call on one thread (the application's main thread).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/readiness/grading.h"
#include "core/readiness/presentation.h"

namespace app::readiness {

inline constexpr int kBaselineSamples = 12;
inline constexpr int kLoadSamples = 20;
inline constexpr double kBaselineSpan = 0.35;

inline constexpr std::string_view kDownloadError =
    "The controlled download could not start. Check connectivity and try again.";
inline constexpr std::string_view kSamplesError =
    "There were not enough live latency samples to grade this check.";
inline constexpr std::string_view kPausedError =
    "Monitoring was paused, so the check stopped. Resume monitoring to run it again.";

// What the machine reads of the live status.
struct LiveFacts {
  bool monitoringPaused = false;
  int64_t internetControlsUp = 0;
  int64_t internetControlsTotal = 0;
};

class CheckMachine {
 public:
  struct Hooks {
    // Take sample `index` of `phase`; answer with sampleTaken().
    std::function<void(uint64_t generation, Phase phase, int index)> takeSample;
    // Start the three downloads; answer with downloadsDone().
    std::function<void(uint64_t generation)> startDownloads;
    // The live status as it is now.
    std::function<LiveFacts()> live;
    // The run is over (graded, failed or stopped): its sample source and
    // downloads may go.
    std::function<void()> ended;
    // Phase, progress, result or error changed.
    std::function<void()> changed;
  };

  explicit CheckMachine(Hooks hooks);

  // Starts a run sampled the given way; false (and nothing changes) while
  // one runs or monitoring is paused.
  bool start(Sampling sampling);
  // One period of the sampling clock.
  void tick();
  // True while the run still needs ticks.
  bool wantsTicks() const;

  // Puts a finished run's result or error away (phase ready, progress 0);
  // false, and nothing changes, while a run goes on.
  bool dismissOutcome();

  void sampleTaken(uint64_t generation, Phase phase, int index, Sample sample);
  void downloadsDone(uint64_t generation, uint64_t bytes);

  Phase phase() const { return phase_; }
  double progress() const { return progress_; }
  const std::optional<Result>& result() const { return result_; }
  const std::optional<std::string>& errorMessage() const { return error_; }
  uint64_t generation() const { return generation_; }
  Sampling sampling() const { return sampling_; }
  const std::vector<std::optional<Sample>>& baselineSamples() const { return baseline_; }
  const std::vector<std::optional<Sample>>& loadedSamples() const { return loaded_; }

 private:
  void finishIfDone();
  void fail(std::string_view message);
  void end();
  void notify();

  Hooks hooks_;
  Phase phase_ = Phase::ready;
  double progress_ = 0;
  std::optional<Result> result_;
  std::optional<std::string> error_;
  uint64_t generation_ = 0;
  Sampling sampling_ = Sampling::echoes;
  int baselineTaken_ = 0;
  int loadedTaken_ = 0;
  bool captureOver_ = false;
  std::vector<std::optional<Sample>> baseline_;
  std::vector<std::optional<Sample>> loaded_;
  std::optional<uint64_t> bytes_;
};

}  // namespace app::readiness
