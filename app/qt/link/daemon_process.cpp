#include "qt/link/daemon_process.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTimer>

#include "core/supervisor/stopped_reason.h"
#include "core/supervisor/stream_token_writer.h"
#include "util/stream_token.h"

namespace app::qt {

DaemonProcess::DaemonProcess(QObject* parent)
    : DaemonProcess(QCoreApplication::applicationDirPath() + "/zr-daemon",
                    zr::util::stream_token_path(), parent) {}

DaemonProcess::DaemonProcess(QString executable, std::filesystem::path tokenFile, QObject* parent)
    : QObject(parent), executable_(std::move(executable)), tokenFile_(std::move(tokenFile)) {}

DaemonProcess::~DaemonProcess() {
  if (process_) release(process_);
}

const std::string& DaemonProcess::streamToken() {
  if (!streamToken_) streamToken_ = supervisor::loadOrCreateStreamToken(tokenFile_);
  return *streamToken_;
}

qint64 DaemonProcess::childPid() const { return process_ ? process_->processId() : 0; }

void DaemonProcess::log(const std::string& message) {
  if (onLogLine) onLogLine(supervisor::kLogPrefix + message);
}

std::optional<QString> DaemonProcess::bundledDaemonPath() const {
  QFileInfo info(executable_);
  if (!info.isFile() || !info.isExecutable()) return std::nullopt;
  return info.absoluteFilePath();
}

void DaemonProcess::start() {
  stopping_ = false;
  backoff_.reset();
  if (onStreamToken) onStreamToken(streamToken());
  launch();
}

void DaemonProcess::reportStopped(const std::string& reason) {
  if (onStopped) onStopped(reason);
}

void DaemonProcess::launch() {
  if (process_ || stopping_) return;
  // A build without the service beside it runs against one started by hand
  // (whose statuses then prove it running); until one answers, the user is
  // told why none was started.
  auto path = bundledDaemonPath();
  if (!path) {
    const QFileInfo info(executable_);
    reportStopped(info.isFile() ? kNotExecutableReason : kMissingReason);
    return;
  }

  auto* child = new QProcess(this);
  child->setProgram(*path);
  child->setInputChannelMode(QProcess::ForwardedInputChannel);
  child->setProcessChannelMode(QProcess::ForwardedOutputChannel);  // stderr stays ours
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(kTokenVariable, QString::fromStdString(streamToken()));  // replaces an inherited one
  child->setProcessEnvironment(env);
  const pid_t parentPid = ::getpid();
  child->setChildProcessModifier([parentPid] {
    // A child whose application died (crashed, killed) is told to stop
    // instead of waiting for its parent watch. Only async-signal-safe calls.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parentPid) ::raise(SIGTERM);
  });

  splitter_ = supervisor::StderrLineSplitter();
  lastLine_.clear();
  connect(child, &QProcess::readyReadStandardError, this,
          [this, child] { forwardStderr(child, false); });
  const int generation = generation_;
  connect(child, &QProcess::finished, this,
          [this, child, generation](int code, QProcess::ExitStatus how) {
            // Qt reports a child ended by a signal as a crash whose code is
            // the signal's number.
            handleTermination(child, supervisor::ChildExit{how == QProcess::CrashExit, code}, generation);
          });

  child->start();
  if (!child->waitForStarted(5000)) {
    std::string why = child->errorString().toStdString();
    child->disconnect(this);
    child->deleteLater();
    log("failed to launch daemon: " + why);
    reportStopped("zr-daemon could not be started: " + why);
    scheduleRelaunch();
    return;
  }
  process_ = child;
  launchedAt_ = std::chrono::steady_clock::now();
  if (onStarted) onStarted();
}

void DaemonProcess::forwardStderr(QProcess* child, bool atEnd) {
  if (child != process_) return;
  QByteArray chunk = child->readAllStandardError();
  auto lines = splitter_.feed(std::string_view(chunk.constData(), chunk.size()));
  if (atEnd) {
    for (auto& l : splitter_.finish()) lines.push_back(std::move(l));
  }
  for (const auto& line : lines) {
    if (onLogLine) onLogLine(line);
  }
  if (!lines.empty()) lastLine_ = lines.back();
}

void DaemonProcess::handleTermination(QProcess* child, supervisor::ChildExit exit, int generation) {
  if (generation != generation_) return;
  if (child == process_) forwardStderr(child, true);
  child->disconnect(this);
  child->deleteLater();
  process_ = nullptr;
  if (stopping_) return;
  double uptime = 0;
  if (launchedAt_) {
    uptime = std::chrono::duration<double>(std::chrono::steady_clock::now() - *launchedAt_).count();
  }
  backoff_.noteExit(uptime);
  log(supervisor::exitedMessage(exit.code, uptime));
  reportStopped(supervisor::stoppedReason(exit, lastLine_));
  scheduleRelaunch();
}

void DaemonProcess::scheduleRelaunch() {
  double delay = backoff_.next();
  log(supervisor::restartingMessage(delay));
  const int generation = generation_;
  // Precise: Qt's default for delays of 2 s and more is a coarse timer,
  // which may fire up to 5 % early.
  QTimer::singleShot(std::chrono::milliseconds(static_cast<int64_t>(delay * 1000)),
                     Qt::PreciseTimer, this, [this, generation] {
                       if (generation == generation_ && !stopping_) launch();
                     });
}

void DaemonProcess::release(QProcess* child) {
  child->disconnect(this);
  child->setParent(nullptr);
  // Not deleted while it runs: destroying a QProcess kills its child and
  // waits for it.
  QObject::connect(child, &QProcess::finished, child, &QObject::deleteLater);
}

void DaemonProcess::restart() {
  ++generation_;
  QPointer<QProcess> old = process_;
  process_ = nullptr;
  backoff_.reset();
  log(supervisor::kRestartRequestedMessage);
  const int generation = generation_;
  auto launchWhenGone = [this, generation](QProcess* child) {
    // The earlier generation's handler, if any, no longer matches.
    connect(child, &QProcess::finished, this, [this, generation] {
      if (generation == generation_ && !stopping_) launch();
    });
  };
  if (!old && exiting_ && exiting_->state() != QProcess::NotRunning) {
    launchWhenGone(exiting_);
    return;
  }
  if (old && old->state() != QProcess::NotRunning) {
    release(old);
    exiting_ = old;
    launchWhenGone(old);
    old->terminate();
    // A stopped or hung service ignores the signal; waiting for ever would
    // leave the application without a service. A precise timer: the default
    // coarse one may fire up to 5 % early, killing a service that was still
    // within its grace period.
    QTimer::singleShot(kKillAfter, Qt::PreciseTimer, old, [old] {
      if (old && old->state() != QProcess::NotRunning) old->kill();
    });
    return;
  }
  if (old) {
    old->disconnect(this);
    old->deleteLater();
  }
  launch();
}

void DaemonProcess::stop() {
  stopping_ = true;
  ++generation_;
  if (!process_) return;
  QPointer<QProcess> child = process_;
  process_ = nullptr;
  release(child);
  if (child->state() != QProcess::NotRunning) child->terminate();
}

}  // namespace app::qt
