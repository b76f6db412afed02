#include "qt/readiness/echo_sample_source.h"

#include <QMetaObject>
#include <QRunnable>
#include <QThreadPool>

#include <mutex>

namespace app::qt {

// What the worker jobs share with the source: the receiver, cleared when
// the source goes, and the target's address, resolved once per source by
// whichever job comes first.
struct EchoSampleSource::Shared {
  std::mutex mutex;
  QObject* receiver = nullptr;

  std::mutex resolveMutex;
  readiness::EchoTarget target;
  bool resolved = false;
  std::optional<zr::probe::Ipv4> address;

  std::optional<zr::probe::Ipv4> targetAddress() {
    std::lock_guard lock(resolveMutex);
    if (!resolved) {
      address = readiness::resolveEchoTarget(target);
      resolved = true;
    }
    return address;
  }
};

namespace {

// The echo's wire sequence numbers start here; the service's probe kinds
// use 0x1000 to 0x5000.
constexpr uint16_t kSeqReadiness = 0x6000;

// Echoes overlap when replies are slow (one every 250 ms, each waiting up
// to a second), so they get threads of their own rather than the shared
// global pool.
QThreadPool& echoPool() {
  static QThreadPool* pool = [] {
    auto* p = new QThreadPool;
    p->setMaxThreadCount(8);
    return p;
  }();
  return *pool;
}

}  // namespace

EchoSampleSource::EchoSampleSource(readiness::EchoTarget target,
                                   std::chrono::milliseconds timeout)
    : shared_(std::make_shared<Shared>()), timeout_(timeout) {
  shared_->receiver = &anchor_;
  shared_->target = std::move(target);
}

EchoSampleSource::~EchoSampleSource() {
  std::lock_guard lock(shared_->mutex);
  shared_->receiver = nullptr;
}

void EchoSampleSource::take(std::function<void(readiness::Sample)> done) {
  const uint16_t seq = static_cast<uint16_t>(kSeqReadiness + (next_++ & 0x0fff));
  auto shared = shared_;
  auto timeout = timeout_;
  echoPool().start(QRunnable::create([shared, seq, timeout, done = std::move(done)]() mutable {
    readiness::Sample sample;
    if (auto address = shared->targetAddress()) {
      auto outcome = zr::probe::echo_exchange(*address, zr::probe::process_ident(), seq, timeout);
      if (outcome.code == ::zr::model::EchoStatus::Reply) sample.latencyMs = outcome.value / 1000.0;
    }
    std::lock_guard lock(shared->mutex);
    if (!shared->receiver) return;
    QMetaObject::invokeMethod(
        shared->receiver, [done = std::move(done), sample] { done(sample); },
        Qt::QueuedConnection);
  }));
}

}  // namespace app::qt
