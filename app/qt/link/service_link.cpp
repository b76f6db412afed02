#include "qt/link/service_link.h"

#include <QThread>

#include <type_traits>

#include "core/link/transport.h"
#include "qt/link/main_thread.h"

namespace app::qt {

ServiceLink::ServiceLink(std::string socketPath, std::chrono::milliseconds reconnectDelay,
                         QObject* parent)
    : QObject(parent),
      socketPath_(socketPath.empty() ? link::defaultSocketPath() : std::move(socketPath)) {
  // Decoded where the frames are read: on the main thread, delivered at
  // once.
  auto decoder = std::make_shared<link::ProtoFrameDecoder>([this](link::DecodedEvent e) {
    if (QThread::currentThread() == thread()) {
      deliver(std::move(e));
    } else {
      postTo(this, [this, e = std::move(e)]() mutable { deliver(std::move(e)); });
    }
  });
  events_ = std::make_unique<link::EventConnection>(
      socketPath_, decoder, reconnectDelay, [this](link::ConnectionLink l) {
        postTo(this, [this, l] {
          if (onLinkChange) onLinkChange(l);
        });
      });
  // Queued behind the "connected" notice, so the link state changes
  // before the first frame is delivered.
  events_->readElsewhere([this](int fd) { postTo(this, [this, fd] { watch(fd); }); });
  requests_ = std::make_unique<link::RequestClient>(socketPath_);
}

ServiceLink::~ServiceLink() {
  // Both threads end before the slots they post to go away.
  stop();
  requests_.reset();
}

void ServiceLink::start() { events_->start(); }

void ServiceLink::stop() {
  // The descriptor is no longer watched before the event thread closes it.
  stopped_ = true;
  dropReader();
  events_->stop();
}

void ServiceLink::watch(int fd) {
  // A hand-over still queued when the link stopped: the descriptor is
  // closed already, and its number may be another's.
  if (stopped_) return;
  dropReader();
  reader_ = new QSocketNotifier(static_cast<qintptr>(fd), QSocketNotifier::Read, this);
  readerFd_ = fd;
  connect(reader_, &QSocketNotifier::activated, this, [this] { readNow(); });
}

void ServiceLink::readNow() {
  // Nested (a slot spun the event loop): the read under way takes
  // whatever is there.
  if (!reader_ || reading_) return;
  reading_ = true;
  const bool open = events_->readAvailable(readerFd_);
  reading_ = false;
  if (open || !reader_) return;  // or stopped by a slot meanwhile
  dropReader();
  events_->readingEnded();
}

void ServiceLink::dropReader() {
  if (!reader_) return;
  reader_->setEnabled(false);
  reader_->deleteLater();  // perhaps inside its own signal
  reader_ = nullptr;
  readerFd_ = -1;
}

void ServiceLink::deliver(link::DecodedEvent event) {
  std::visit(
      [this](auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, link::StatusUpdate>) {
          if (onStatus) onStatus(e.status, e.isStale);
        } else if constexpr (std::is_same_v<T, link::LatencySample>) {
          if (onMeasurement) onMeasurement(e.latencyMs);
        } else if constexpr (std::is_same_v<T, link::IncidentListUpdate>) {
          if (onIncidents) onIncidents(e.incidents);
        } else if constexpr (std::is_same_v<T, link::NetmonLine>) {
          if (onNetmonEvent) onNetmonEvent(e.line);
        } else {
          if (onIncidentActivity) onIncidentActivity();
        }
      },
      event);
}

void ServiceLink::request(korvanelle::v1::Request request, Reply done) {
  requests_->exchange(std::move(request), [this, done = std::move(done)](
                                              std::optional<korvanelle::v1::Envelope> reply) {
    postTo(this, [done, reply = std::move(reply)]() mutable {
      if (done) done(std::move(reply));
    });
  });
}

}  // namespace app::qt
