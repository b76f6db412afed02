#include "platform/detect/linux_realtime_watcher.h"

#include <QSocketNotifier>
#include <QTimer>

#include <ctime>
#include <optional>

#include "core/detect/watcher.h"
#include "platform/detect/app_directory.h"
#include "platform/detect/proc_poll.h"
#include "platform/detect/x_windows.h"

namespace app::platform {
namespace detail {

namespace {
std::chrono::microseconds threadCpu() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return std::chrono::seconds(ts.tv_sec) +
         std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::nanoseconds(ts.tv_nsec));
}

std::string describe(const std::optional<detect::ActiveTarget>& t) {
  return t ? t->label + "|" + t->host + ":" + std::to_string(t->port) : std::string();
}
}  // namespace

// Lives on the watcher's thread: the X connection, the timer, the caches
// and the decisions. Everything it reports is posted to the owner's thread.
class DetectWorker final : public QObject {
 public:
  DetectWorker(DetectOptions options, LinuxRealtimeWatcher* owner)
      : options_(std::move(options)), owner_(owner), core_(options_.ownId) {
    core_.onTarget = [owner](const std::string& label, const std::string& host, uint32_t port) {
      QMetaObject::invokeMethod(
          owner, [owner, label, host, port] { owner->deliverTarget(label, host, port); },
          Qt::QueuedConnection);
    };
    core_.onDetection = [owner](const std::optional<RealtimeDetection>& d) {
      QMetaObject::invokeMethod(owner, [owner, d] { owner->deliverDetection(d); },
                                Qt::QueuedConnection);
    };
  }

  void start() {
    if (!directory_) {
      directory_.emplace(options_.procRoot, detect::sys::DesktopIndex::forEnvironment());
    }
    if (!x_) {
      x_ = detect::sys::XWindows::connect(options_.display);
      if (x_) x_->setUseXRes(options_.useXRes);
    }
    if (x_ && !notifier_) {
      notifier_ = new QSocketNotifier(x_->fd(), QSocketNotifier::Read, this);
      QObject::connect(notifier_, &QSocketNotifier::activated, this, [this] { onReadable(); });
    }
    if (x_) x_->watchRoot();
    if (!timer_) {
      timer_ = new QTimer(this);
      QObject::connect(timer_, &QTimer::timeout, this, [this] {
        pollOnce();
        runPending();
        restOrPoll();
      });
    }
    timer_->start(options_.interval);
    pollOnce();
    runPending();
    restOrPoll();
  }

 private:
  void onReadable() {
    if (!x_ || x_->broken()) {
      notifier_->setEnabled(false);  // a closed connection would stay readable
      return;
    }
    pending_ += x_->takeChanges(false);
    runPending();
    restOrPoll();
  }

  // With nothing a poll could find but through a change of the listed
  // applications, the timer rests: the server reports every such change,
  // and a listing change the polls would only have seen at their pace
  // brings the pace back. Most desktops run no game or call most of the
  // time, and a poll every 0.75 s was most of what the application woke
  // for while the network was healthy.
  void restOrPoll() {
    if (!timer_) return;
    if (resting()) {
      timer_->stop();
    } else if (!timer_->isActive()) {
      timer_->start(options_.interval);
    }
  }

  bool resting() const {
    return idle_ && x_ && !x_->broken() && !x_->listingStale();
  }

  // One poll per change of the client list or the active window, including
  // changes that arrived while a poll waited for the server.
  void runPending() {
    while (pending_ > 0) {
      --pending_;
      pollOnce();
    }
  }

  void pollOnce() {
    const auto cpu0 = threadCpu();
    detect::sys::ProcPoll proc(options_.procRoot);
    detect::sys::WindowListing listing;
    if (x_) {
      listing = x_->list([this](int32_t pid) { return directory_->needsHints(pid); });
      pending_ += x_->takeChanges(true);
    }
    auto apps = directory_->resolve(listing.apps, proc);
    const size_t count = apps.size();
    detect::sys::LinuxSnapshot snapshot(std::move(apps), listing.activePid, proc);
    core_.poll(snapshot);
    ++polls_;
    idle_ = directory_->settled() && !core_.needsPolls();
    if (options_.onPoll) {
      DetectPollTrace t;
      t.number = polls_;
      t.applications = count;
      t.active = describe(core_.activeTarget());
      t.pending = describe(core_.pendingTarget());
      t.misses = core_.activeTargetMissingPolls();
      t.cpu = threadCpu() - cpu0;
      t.idle = idle_;
      LinuxRealtimeWatcher* owner = owner_;
      QMetaObject::invokeMethod(owner, [owner, t] { owner->deliverTrace(t); }, Qt::QueuedConnection);
    }
  }

  DetectOptions options_;
  LinuxRealtimeWatcher* owner_;
  detect::Watcher core_;
  std::optional<detect::sys::AppDirectory> directory_;
  std::unique_ptr<detect::sys::XWindows> x_;
  QSocketNotifier* notifier_ = nullptr;
  QTimer* timer_ = nullptr;
  int pending_ = 0;
  uint64_t polls_ = 0;
  // The last poll found nothing another poll of the same listing could.
  bool idle_ = false;
};

}  // namespace detail

LinuxRealtimeWatcher::LinuxRealtimeWatcher(DetectOptions options, QObject* parent)
    : QObject(parent), onPoll_(options.onPoll) {
  thread_.setObjectName("realtime-watcher");
  worker_ = new detail::DetectWorker(std::move(options), this);
  worker_->moveToThread(&thread_);
  QObject::connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
}

LinuxRealtimeWatcher::~LinuxRealtimeWatcher() {
  if (thread_.isRunning()) {
    thread_.quit();
    thread_.wait();  // a poll in progress finishes first
  } else {
    delete worker_;
  }
}

void LinuxRealtimeWatcher::start() {
  if (onDetection) onDetection(std::nullopt);
  if (!thread_.isRunning()) thread_.start(QThread::LowPriority);
  detail::DetectWorker* w = worker_;
  QMetaObject::invokeMethod(w, [w] { w->start(); }, Qt::QueuedConnection);
}

void LinuxRealtimeWatcher::deliverTarget(const std::string& label, const std::string& host,
                                         uint32_t port) {
  if (onTarget) onTarget(label, host, port);
}

void LinuxRealtimeWatcher::deliverDetection(const std::optional<RealtimeDetection>& detection) {
  if (onDetection) onDetection(detection);
}

void LinuxRealtimeWatcher::deliverTrace(const DetectPollTrace& trace) {
  if (onPoll_) onPoll_(trace);
}

std::unique_ptr<live::RealtimeAppWatcher> makeLinuxRealtimeWatcher(DetectOptions options) {
  return std::make_unique<LinuxRealtimeWatcher>(std::move(options));
}

}  // namespace app::platform
