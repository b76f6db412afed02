/*
 * Runs a readiness check without blocking: tick() asks for samples and downloads through the
 * hooks, and sampleTaken() and downloadsDone() store what comes back. Answers may arrive in any
 * order, so all three call finishIfDone(), and the last missing piece brings on the grade.
 * generation_ ties answers to their run: if the first run is 1, its end makes it 2 and the next
 * start 3. State is updated before a hook is called, since a hook may call back in.
 */
#include "core/readiness/check_machine.h"

#include <algorithm>

#include "core/readiness/download_url.h"

namespace app::readiness {

namespace {

std::vector<Sample> present(const std::vector<std::optional<Sample>>& slots) {
  std::vector<Sample> out;
  out.reserve(slots.size());
  for (const auto& s : slots) {
    if (s) out.push_back(*s);
  }
  return out;
}

// True for an empty list too, so start() has to size both lists before finishIfDone() can rely on
// this.
bool allIn(const std::vector<std::optional<Sample>>& slots) {
  return std::all_of(slots.begin(), slots.end(), [](const auto& s) { return s.has_value(); });
}

}  // namespace

CheckMachine::CheckMachine(Hooks hooks) : hooks_(std::move(hooks)) {}

bool CheckMachine::start(Sampling sampling) {
  if (isRunning(phase_)) return false;
  if (hooks_.live && hooks_.live().monitoringPaused) return false;
  ++generation_;
  sampling_ = sampling;
  result_.reset();
  error_.reset();
  phase_ = Phase::baseline;
  progress_ = 0;
  baselineTaken_ = 0;
  loadedTaken_ = 0;
  captureOver_ = false;
  baseline_.assign(kBaselineSamples, std::nullopt);
  loaded_.assign(kLoadSamples, std::nullopt);
  bytes_.reset();
  notify();
  return true;
}

bool CheckMachine::wantsTicks() const { return isRunning(phase_) && !captureOver_; }

void CheckMachine::tick() {
  if (!wantsTicks()) return;
  if (hooks_.live && hooks_.live().monitoringPaused) {
    fail(kPausedError);
    return;
  }
  // Kept because a hook may end this run or start another; requests made after that still carry
  // the old number, and their answers are dropped.
  const uint64_t gen = generation_;
  if (phase_ == Phase::baseline && baselineTaken_ < kBaselineSamples) {
    const int index = baselineTaken_++;
    progress_ = kBaselineSpan * baselineTaken_ / kBaselineSamples;
    notify();
    if (hooks_.takeSample) hooks_.takeSample(gen, Phase::baseline, index);
    return;
  }
  if (phase_ == Phase::baseline) {
    // The capture at rest has slept after its last sample: load begins.
    phase_ = Phase::load;
    if (hooks_.startDownloads) hooks_.startDownloads(gen);
    if (gen != generation_) return;
  }
  // The tick that starts the load falls through to here and takes the first loaded sample as well.
  // After 10 of 20, progress is 0.35 + 0.65 × 10 / 20 = 0.675.
  if (loadedTaken_ < kLoadSamples) {
    const int index = loadedTaken_++;
    progress_ = kBaselineSpan + (1 - kBaselineSpan) * loadedTaken_ / kLoadSamples;
    notify();
    if (hooks_.takeSample) hooks_.takeSample(gen, Phase::load, index);
    return;
  }
  captureOver_ = true;
  finishIfDone();
}

void CheckMachine::sampleTaken(uint64_t generation, Phase phase, int index, Sample sample) {
  if (generation != generation_ || !isRunning(phase_)) return;
  auto& slots = phase == Phase::baseline ? baseline_ : loaded_;
  // The first answer for a slot stands. A lost echo fills its slot too, as a Sample without
  // latency, so it does not hold up the grade.
  if (index < 0 || static_cast<size_t>(index) >= slots.size() || slots[index]) return;
  slots[index] = sample;
  finishIfDone();
}

void CheckMachine::downloadsDone(uint64_t generation, uint64_t bytes) {
  // An empty bytes_ means the downloads are still going; 0 bytes is an answer and leads to the
  // download error.
  if (generation != generation_ || !isRunning(phase_) || bytes_) return;
  bytes_ = bytes;
  finishIfDone();
}

void CheckMachine::finishIfDone() {
  if (!captureOver_ || !bytes_ || !allIn(baseline_) || !allIn(loaded_)) return;
  if (*bytes_ < kMinimumLoadBytes) return fail(kDownloadError);
  const Measured m = measured(sampling_, present(baseline_), present(loaded_));
  // Lost samples count as answered above but add no latency, so either list can be short here.
  if (m.idle.size() < 3 || m.underLoad.size() < 3) return fail(kSamplesError);
  const LiveFacts now = hooks_.live ? hooks_.live() : LiveFacts{};
  const bool controlsDown = now.internetControlsUp < now.internetControlsTotal;
  result_ = makeResult(m, *bytes_, controlsDown, sampling_);
  progress_ = 1;
  phase_ = Phase::complete;
  end();
}

bool CheckMachine::dismissOutcome() {
  if (isRunning(phase_)) return false;
  // With nothing to put away, this succeeds without calling the changed hook.
  if (!result_ && !error_ && phase_ == Phase::ready && progress_ == 0) return true;
  result_.reset();
  error_.reset();
  phase_ = Phase::ready;
  progress_ = 0;
  notify();
  return true;
}

void CheckMachine::fail(std::string_view message) {
  error_ = std::string(message);
  progress_ = 0;
  phase_ = Phase::ready;
  end();
}

void CheckMachine::end() {
  // Answers still on their way belong to a run that is over.
  ++generation_;
  notify();
  if (hooks_.ended) hooks_.ended();
}

void CheckMachine::notify() {
  if (hooks_.changed) hooks_.changed();
}

}  // namespace app::readiness
