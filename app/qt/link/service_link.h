// The application's socket client of the service, on the main thread: the
// event connection connects and subscribes on its own thread, and its
// frames are read and decoded on the main thread as they arrive (reads that
// never wait, so a slow service cannot hold the interface), so an event
// wakes the application once. The requests run on their own thread, and
// every result is handed back to the main thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/appmodel/types.h"
#include "core/link/event_connection.h"
#include "core/link/frame_decoder.h"
#include "core/link/requests.h"
#include "core/live/service_client.h"

namespace app::qt {

class ServiceLink : public QObject, public live::ServiceClient {
  Q_OBJECT

 public:
  // link::defaultSocketPath() for the application; reconnects 2 s apart.
  explicit ServiceLink(std::string socketPath = {},
                       std::chrono::milliseconds reconnectDelay = std::chrono::seconds(2),
                       QObject* parent = nullptr);
  // Stops and joins the event thread; requests still queued are dropped.
  ~ServiceLink() override;

  // The slots of live::ServiceClient are called on the main thread, one
  // value at a time, in the order produced.

  // Starts the event connection; later calls do nothing.
  void start() override;
  // Ends the event connection and joins its thread; on the main thread.
  void stop();
  uint64_t lastSeenEventSeq() const { return events_->lastSeenEventSeq(); }
  const std::string& socketPath() const { return socketPath_; }

  // On the request thread, one after another; the reply is handed to the
  // main thread.
  void request(korvanelle::v1::Request request, Reply done) override;

 private:
  void deliver(link::DecodedEvent event);
  void watch(int fd);
  void dropReader();
  void readNow();

  std::string socketPath_;
  std::unique_ptr<link::EventConnection> events_;
  std::unique_ptr<link::RequestClient> requests_;
  QPointer<QSocketNotifier> reader_;  // while a connection is handed over
  int readerFd_ = -1;
  bool reading_ = false;  // inside readAvailable(): deliveries may ask to read again
  bool stopped_ = false;
};

}  // namespace app::qt
