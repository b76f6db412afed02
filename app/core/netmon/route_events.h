// Change notices from the kernel's routing layer: a NETLINK_ROUTE socket
// subscribed to link, address and route changes (IPv4 and IPv6). The
// monitor only needs to know that something changed, not what.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "util/result.h"

namespace app::netmon {

struct DrainResult {
  int changes = 0;          // messages that announce a change
  bool overflowed = false;  // the kernel dropped messages (ENOBUFS)
  bool failed = false;      // the socket broke; nothing more will come
};

// A source of change notices with a descriptor to watch for reading.
class ChangeFeed {
 public:
  virtual ~ChangeFeed() = default;
  virtual int fd() const = 0;
  // Reads everything waiting, without blocking.
  virtual DrainResult drain() = 0;
};

// How many messages of one datagram announce a link, address or route
// change. Link messages that only carry a wireless-extension event (scan
// results and the like, IFLA_WIRELESS) are not changes of the path.
int countChanges(std::span<const uint8_t> datagram);

class RouteEvents final : public ChangeFeed {
 public:
  // One change arrives as a burst of messages, and many changes at once can
  // outrun the reader; a large buffer keeps overflows rare.
  static constexpr int kReceiveBuffer = 4 << 20;

  // The error text names the failing call.
  static zr::util::Result<std::unique_ptr<RouteEvents>> open(int receiveBuffer = kReceiveBuffer);
  ~RouteEvents() override;
  RouteEvents(const RouteEvents&) = delete;
  RouteEvents& operator=(const RouteEvents&) = delete;

  int fd() const override { return fd_; }
  DrainResult drain() override;

 private:
  explicit RouteEvents(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace app::netmon
