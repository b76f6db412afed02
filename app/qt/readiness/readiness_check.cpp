/*
 * Joins the CheckMachine to Qt: a timer supplies its ticks, the hooks turn its requests into calls
 * on the parts, and its change notice is split into separate signals. Each answer brings back the
 * generation it was asked under, which lets the machine tell a current one from a leftover. run()
 * puts the source in place before it starts the machine, because the first tick may already ask
 * for a sample.
 */
#include "qt/readiness/readiness_check.h"

namespace app::qt {

using readiness::CheckMachine;
using readiness::Phase;

ReadinessCheck::ReadinessCheck(ReadinessParts parts, QObject* parent)
    : QObject(parent),
      parts_(std::move(parts)),
      machine_(CheckMachine::Hooks{
          [this](uint64_t generation, Phase phase, int index) {
            if (!source_) return;
            source_->take([this, generation, phase, index](readiness::Sample s) {
              machine_.sampleTaken(generation, phase, index, s);
            });
          },
          [this](uint64_t generation) {
            // A missing downloader is answered as a load of 0 bytes, so the machine is not left
            // waiting.
            if (!parts_.downloader) return machine_.downloadsDone(generation, 0);
            parts_.downloader->start([this, generation](uint64_t bytes) {
              machine_.downloadsDone(generation, bytes);
            });
          },
          [this] { return parts_.live ? parts_.live() : readiness::LiveFacts{}; },
          [this] { onEnded(); },
          [this] { onChanged(); },
      }) {
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, &ReadinessCheck::onTick);
}

ReadinessCheck::~ReadinessCheck() {
  timer_.stop();
  // parts_ is declared before machine_ and so is destroyed after it. The downloader's callback
  // uses machine_, hence the cancel while both still exist.
  if (parts_.downloader) parts_.downloader->cancel();
  source_.reset();
}

bool ReadinessCheck::run() {
  if (running()) return false;
  if (parts_.live && parts_.live().monitoringPaused) return false;
  // The previous run's source goes now, outside any of its callbacks.
  source_.reset();
  if (parts_.makeSampleSource) source_ = parts_.makeSampleSource();
  const auto sampling = source_ ? source_->sampling() : readiness::Sampling::status;
  if (!machine_.start(sampling)) return false;
  outcomeSeen_ = false;
  // The first sample is taken at once, the rest one period apart.
  timer_.start(parts_.tick);
  machine_.tick();
  return true;
}

void ReadinessCheck::beginVisit() {
  // The flag is cleared only if the machine did dismiss the outcome; otherwise the next visit
  // tries again.
  if (outcomeSeen_ && machine_.dismissOutcome()) outcomeSeen_ = false;
}

void ReadinessCheck::shownOutcome() {
  if (result() || errorMessage()) outcomeSeen_ = true;
}

void ReadinessCheck::onTick() {
  machine_.tick();
  // Asked after the tick, which may have been the last one the machine needs.
  if (!machine_.wantsTicks()) timer_.stop();
}

void ReadinessCheck::onEnded() {
  timer_.stop();
  // A stopped run's downloads would still load the line.
  if (parts_.downloader) parts_.downloader->cancel();
  emit finished();
}

void ReadinessCheck::onChanged() {
  // Each value is stored before its signal goes out, so a slot that leads back here does not have
  // the same change reported twice.
  if (machine_.phase() != shownPhase_) {
    shownPhase_ = machine_.phase();
    emit phaseChanged();
  }
  if (machine_.progress() != shownProgress_) {
    shownProgress_ = machine_.progress();
    emit progressChanged();
  }
  // Every run clears the result when it starts, so a new result always
  // follows an empty one.
  if (machine_.result().has_value() != shownResult_) {
    shownResult_ = machine_.result().has_value();
    emit resultChanged();
  }
  if (machine_.errorMessage() != shownError_) {
    shownError_ = machine_.errorMessage();
    emit errorMessageChanged();
  }
}

QString ReadinessCheck::errorText() const {
  const auto& e = machine_.errorMessage();
  // The property cannot be absent, so no error reads as an empty string.
  return e ? QString::fromStdString(*e) : QString();
}

}  // namespace app::qt
