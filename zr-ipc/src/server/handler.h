// What a connection needs from the rest of the service: the request handler
// and the engine's event broadcast. Implemented by the service's request
// handler; tests use fakes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <asio/awaitable.hpp>

#include "korvanelle/v1/korvanelle.pb.h"

namespace zr::server {

// What one receiver of the event broadcast yields next.
struct Received {
  enum class Kind {
    kEvent,   // `event` is the next event, in broadcast order
    kLagged,  // `lost` events were overwritten before this receiver took
              // them; the next kEvent is the oldest event still held
    kClosed,  // the broadcast is over; nothing more will come
  };
  Kind kind = Kind::kClosed;
  std::shared_ptr<const korvanelle::v1::Event> event;
  std::uint64_t lost = 0;

  static Received of(std::shared_ptr<const korvanelle::v1::Event> e) {
    return {Kind::kEvent, std::move(e), 0};
  }
  static Received lagged(std::uint64_t n) { return {Kind::kLagged, nullptr, n}; }
  static Received closed() { return {}; }
};

// One subscriber's position in the broadcast. recv() waits until something
// is there; it must never hold the engine mutex while waiting, and it must
// resume the caller on the caller's executor.
class EventReceiver {
 public:
  virtual ~EventReceiver() = default;
  virtual asio::awaitable<Received> recv() = 0;
};

// A new subscriber's start: its receiver, positioned after the event
// numbered `position`, and the live status as it stood at that event.
struct Subscribed {
  std::unique_ptr<EventReceiver> receiver;
  std::optional<korvanelle::v1::Status> status;  // none: the service has none yet
  std::uint64_t position = 0;
};

class Handler {
 public:
  virtual ~Handler() = default;

  // Answers any request but `subscribe` (also one without a body, and the
  // handshake). Always yields a response; failures are answered inside it.
  virtual asio::awaitable<korvanelle::v1::Response> handle(korvanelle::v1::Request request) = 0;

  // A new receiver positioned after the newest event already broadcast,
  // with the status taken at the same moment: no publication may fall
  // between the two.
  virtual asio::awaitable<Subscribed> subscribe() = 0;

  // The kept events whose seq is above `since_seq`, oldest first (taken
  // under the engine mutex, which is released before this returns).
  virtual asio::awaitable<std::vector<korvanelle::v1::Event>> events_since(
      std::uint64_t since_seq) = 0;
};

}  // namespace zr::server
