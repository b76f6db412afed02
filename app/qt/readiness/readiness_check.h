// The running readiness check: a long-lived object (the application makes
// one and keeps it), so a check goes on when its panel closes and the
// panel shown next picks up its state. It drives the Qt-free CheckMachine
// with a timer (250 ms), takes its samples from a SampleSource made afresh
// for each run, and loads the line through a Downloader. Views read the
// state through the getters and follow the signals; answers from a run
// that is over never reach a newer one (the machine's generation).
//
// Construct it with readinessPartsFor() (engine_parts.h) in the
// application; tests give a fast tick and fakes.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/readiness/check_machine.h"
#include "core/readiness/parts.h"

namespace app::qt {

struct ReadinessParts {
  std::chrono::milliseconds tick{250};
  // Makes the sample source of one run (called by run()).
  std::function<std::unique_ptr<readiness::SampleSource>()> makeSampleSource;
  std::unique_ptr<readiness::Downloader> downloader;
  // Paused flag and internet controls of the live status, read at start,
  // at every tick and when the result is made.
  std::function<readiness::LiveFacts()> live;
};

class ReadinessCheck : public QObject {
  Q_OBJECT
  Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
  Q_PROPERTY(bool running READ running NOTIFY phaseChanged)
  Q_PROPERTY(QString errorMessage READ errorText NOTIFY errorMessageChanged)

 public:
  explicit ReadinessCheck(ReadinessParts parts, QObject* parent = nullptr);
  ~ReadinessCheck() override;

  // Starts a check: the previous result and error go at once. false (and
  // nothing changes) while one runs or monitoring is paused.
  bool run();

  readiness::Phase phase() const { return machine_.phase(); }
  bool running() const { return readiness::isRunning(machine_.phase()); }
  double progress() const { return machine_.progress(); }
  const std::optional<readiness::Result>& result() const { return machine_.result(); }
  const std::optional<std::string>& errorMessage() const { return machine_.errorMessage(); }
  QString errorText() const;

  // A panel's visits. The outcome of a run (result or error) is shown until
  // it has been seen and the panel left: a new visit after that starts
  // ready, not with a result or an error from a quarter of an hour ago. An
  // outcome that came while no panel was shown waits for the next visit.
  // beginVisit: a panel is made (a new visit); shownOutcome: a panel shows
  // the current state on screen.
  void beginVisit();
  void shownOutcome();

 signals:
  void phaseChanged();
  void progressChanged();
  void resultChanged();
  void errorMessageChanged();
  // A run is over: graded (phase complete) or failed (phase ready with an
  // error message).
  void finished();

 private:
  void onChanged();
  void onEnded();
  void onTick();

  ReadinessParts parts_;
  readiness::CheckMachine machine_;
  // The current outcome has been on screen.
  bool outcomeSeen_ = false;
  std::unique_ptr<readiness::SampleSource> source_;
  QTimer timer_;

  // What the last change signal reported.
  readiness::Phase shownPhase_ = readiness::Phase::ready;
  double shownProgress_ = 0;
  bool shownResult_ = false;
  std::optional<std::string> shownError_;
};

}  // namespace app::qt
