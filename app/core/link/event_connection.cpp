#include "core/link/event_connection.h"

#include <sys/socket.h>
#include <unistd.h>

#include "core/link/handshake.h"
#include "core/link/system_log.h"
#include "core/link/transport.h"

namespace app::link {
namespace pb = ::korvanelle::v1;

std::string_view linkName(ConnectionLink link) {
  switch (link) {
    case ConnectionLink::connected: return "connected";
    case ConnectionLink::reconnecting: return "reconnecting";
    case ConnectionLink::down: return "down";
  }
  return "down";
}

EventConnection::EventConnection(std::string socketPath, std::shared_ptr<FrameDecoder> decoder,
                                 std::chrono::milliseconds reconnectDelay, LinkSink onLink)
    : socketPath_(std::move(socketPath)),
      decoder_(std::move(decoder)),
      reconnectDelay_(reconnectDelay),
      onLink_(std::move(onLink)) {}

EventConnection::~EventConnection() { stop(); }

bool EventConnection::start() {
  std::lock_guard<std::mutex> lock(threadLock_);
  if (started_) return true;
  pthread_attr_t attr;
  ::pthread_attr_init(&attr);
  ::pthread_attr_setstacksize(&attr, kStackSize);
  int rc = ::pthread_create(&thread_, &attr, &EventConnection::threadMain, this);
  ::pthread_attr_destroy(&attr);
  if (rc != 0) return false;
  ::pthread_setname_np(thread_, kThreadName);
  started_ = true;
  return true;
}

void EventConnection::stop() {
  {
    std::lock_guard<std::mutex> lock(stopLock_);
    stopping_ = true;
    // shutdown, not close: the event thread still owns the descriptor and
    // closes it itself, so the number cannot be reused under its feet.
    if (fileDescriptor_ >= 0) ::shutdown(fileDescriptor_, SHUT_RDWR);
  }
  wake_.notify_all();
  std::lock_guard<std::mutex> lock(threadLock_);
  if (started_ && !joined_) {
    ::pthread_join(thread_, nullptr);
    joined_ = true;
  }
}

void* EventConnection::threadMain(void* self) {
  static_cast<EventConnection*>(self)->runLoop();
  return nullptr;
}

bool EventConnection::stopping() {
  std::lock_guard<std::mutex> lock(stopLock_);
  return stopping_;
}

void EventConnection::notifyLink(ConnectionLink link) {
  if (onLink_) onLink_(link);
}

void EventConnection::runLoop() {
  while (!stopping()) {
    notifyLink(ConnectionLink::reconnecting);
    attempt();  // errors end the attempt silently
    closeSocket();
    std::unique_lock<std::mutex> lock(stopLock_);
    if (stopping_) break;
    wake_.wait_for(lock, reconnectDelay_, [&] { return stopping_; });
  }
  notifyLink(ConnectionLink::down);
}

void EventConnection::attempt() {
  auto opened = openSocket(socketPath_);
  if (!opened.ok()) return;
  int fd = *opened;
  if (!setFileDescriptor(fd)) {
    ::close(fd);
    return;
  }
  if (!negotiateProtocol(fd).ok()) return;
  decoder_->beginConnection();

  // The current status comes first, answered ahead of the subscription's
  // Ack: a service that publishes a status only when it changes would
  // otherwise leave the model on its initial status until the next change.
  pb::Envelope status;
  status.mutable_request()->set_id(2);
  status.mutable_request()->mutable_get_current_status();
  if (!writeEnvelope(fd, status).ok()) return;

  pb::Envelope env;
  pb::Request* req = env.mutable_request();
  req->set_id(1);
  req->mutable_subscribe()->set_since_seq(lastSeenEventSeq_.load());
  if (!writeEnvelope(fd, env).ok()) return;
  notifyLink(ConnectionLink::connected);
  readFrames(fd);
}

void EventConnection::readFrames(int fd) {
  while (!stopping()) {
    auto prefix = readExact(fd, 4);
    if (!prefix.ok()) return;
    uint32_t len = frameLength(*prefix);
    if (len == 0 || len > kMaxFrameBody) return;  // frameTooLarge: reconnect
    auto body = readExact(fd, len);
    if (!body.ok()) return;
    auto seq = decoder_->decode(*body);
    if (!seq.ok()) {
      // Skipped, not fatal: dropping the connection would make the service
      // replay this same frame on every reconnect until it left the
      // backlog, with no live data meanwhile. Logged for the first such
      // frame only: a service that cannot be decoded at all would otherwise
      // write a line for every event.
      if (!loggedUndecodable_) {
        loggedUndecodable_ = true;
        systemLog("[Korvanelle] skipped an event frame that could not be decoded: " + seq.error());
      }
      continue;
    }
    if (*seq) lastSeenEventSeq_.store(**seq);
  }
}

bool EventConnection::setFileDescriptor(int fd) {
  std::lock_guard<std::mutex> lock(stopLock_);
  if (stopping_) return false;
  fileDescriptor_ = fd;
  return true;
}

void EventConnection::closeSocket() {
  int fd;
  {
    std::lock_guard<std::mutex> lock(stopLock_);
    fd = fileDescriptor_;
    fileDescriptor_ = -1;
  }
  if (fd >= 0) ::close(fd);
}

}  // namespace app::link
