/*
 * Turns the custom target section of the configuration into the endpoint the engine tracks, or
 * into nothing. A literal address is parsed on the spot; any other host goes to the resolver
 * passed in, by default getaddrinfo on a detached thread with a deadline. Caller and thread share
 * one block of state, guarded by its mutex.
 */
#include "store/custom_target.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "probe/latency_target.h"

namespace handler {

std::optional<std::vector<engine::IpAddress>> run_bounded(std::function<std::vector<engine::IpAddress>()> lookup,
                                                          std::chrono::milliseconds timeout) {
  struct Shared {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    std::vector<engine::IpAddress> result;
  };
  // Both sides own the block, because after a time-out the thread still writes its result here
  // when this call has long returned.
  auto shared = std::make_shared<Shared>();
  std::thread([shared, lookup = std::move(lookup)] {
    // Runs before the lock is taken: wait_for must get the mutex back to return, so a lookup
    // holding it would defeat the time-out.
    auto result = lookup();
    std::lock_guard<std::mutex> lock(shared->mu);
    shared->result = std::move(result);
    shared->done = true;
    shared->cv.notify_all();
  }).detach();
  std::unique_lock<std::mutex> lock(shared->mu);
  // The predicate covers spurious wake-ups and a lookup that finished before the wait began.
  // nullopt means timed out; an empty vector means finished without addresses.
  if (!shared->cv.wait_for(lock, timeout, [&] { return shared->done; })) return std::nullopt;
  return std::move(shared->result);
}

std::vector<engine::IpAddress> resolve_host(const std::string& host, uint16_t port, std::chrono::milliseconds timeout) {
  auto found = run_bounded(
      [host, port] {
        std::vector<engine::IpAddress> out;
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        // Naming one socket type keeps getaddrinfo from listing the same address once per type.
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICSERV;
        addrinfo* list = nullptr;
        if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) != 0) return out;
        for (addrinfo* ai = list; ai; ai = ai->ai_next) {
          engine::IpAddress a;
          if (ai->ai_family == AF_INET) {
            const auto* sin = reinterpret_cast<const sockaddr_in*>(ai->ai_addr);
            std::memcpy(a.bytes.data(), &sin->sin_addr, 4);
          } else if (ai->ai_family == AF_INET6) {
            const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(ai->ai_addr);
            a.v6 = true;
            std::memcpy(a.bytes.data(), &sin6->sin6_addr, 16);
          } else {
            continue;
          }
          out.push_back(a);
        }
        ::freeaddrinfo(list);
        return out;
      },
      timeout);
  return found ? std::move(*found) : std::vector<engine::IpAddress>{};
}

std::optional<engine::ServerTarget> custom_target_from_config(const korvanelle::v1::Config& config,
                                                              const HostResolver& resolve) {
  if (!config.has_custom_target()) return std::nullopt;
  const auto& ct = config.custom_target();
  if (!ct.enabled() || ct.host().empty()) return std::nullopt;
  // Capped before narrowing, as a bare cast would wrap 70000 to 4464.
  const auto port = static_cast<uint16_t>(std::min<uint32_t>(ct.port(), 65535));

  std::optional<engine::IpAddress> address = engine::IpAddress::parse(ct.host());
  if (!address) {
    for (const auto& a : resolve(ct.host(), port)) {
      // Without a port the target is probed by ICMP echo only, which this
      // service does over IPv4.
      if (port != 0 || !a.v6) {
        address = a;
        break;
      }
    }
  }
  if (!address) {
    // Quoting escapes a line break in the host, so the message stays on one line.
    std::string line = "[zr-daemon] custom target host " + probe::debug_quote(ct.host()) + " did not resolve\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    return std::nullopt;
  }
  engine::ServerTarget target;
  target.label = ct.label().empty() ? ct.host() : ct.label();
  target.port = port;
  target.address = *address;
  return target;
}

std::optional<engine::ServerTarget> custom_target_from_config(const korvanelle::v1::Config& config) {
  return custom_target_from_config(
      config, [](const std::string& host, uint16_t port) { return resolve_host(host, port); });
}

}  // namespace handler
