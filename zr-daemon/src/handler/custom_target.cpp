/*
 * Turns the configured custom target into the endpoint the engine tracks. The section passes
 * through a chain of early exits, its port is capped, and its host is tried as an address literal
 * before the resolver passed in is asked. The resolvers here share one getaddrinfo walk: one
 * blocks as long as the system takes, the other runs it through run_bounded. A failed lookup and
 * one without a usable address end the same way, with a log line and no target.
 */
#include "handler/custom_target.h"

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "handler/bounded.h"
#include "probe/latency_target.h"
#include "util/debug_quote.h"
#include "util/log_line.h"

namespace zr::handler {

namespace {


}  // namespace

std::optional<std::vector<engine::IpAddress>> resolve_host(const std::string& host, uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type, getaddrinfo would list each address once per type, and the result would
  // hold duplicates.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  const std::string service = std::to_string(port);
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &res) != 0 || res == nullptr) return std::nullopt;
  std::vector<engine::IpAddress> out;
  for (addrinfo* a = res; a != nullptr; a = a->ai_next) {
    engine::IpAddress ip;
    if (a->ai_family == AF_INET) {
      const auto* sin = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
      std::memcpy(ip.bytes.data(), &sin->sin_addr, 4);
    } else if (a->ai_family == AF_INET6) {
      const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(a->ai_addr);
      ip.v6 = true;
      std::memcpy(ip.bytes.data(), &sin6->sin6_addr, 16);
    } else {
      continue;
    }
    out.push_back(ip);
  }
  ::freeaddrinfo(res);
  // Can be an empty list if no entry was IPv4 or IPv6; custom_target_from_config treats that like
  // a failed lookup.
  return out;
}

std::optional<std::vector<engine::IpAddress>> resolve_host_bounded(const std::string& host, uint16_t port) {
  // Host and port are captured by value: after a time-out the detached thread still reads them,
  // when the caller's string may be gone.
  auto got = run_bounded([host, port] { return resolve_host(host, port); }, kResolveLimit);
  if (!got) return std::nullopt;
  return *got;
}

std::optional<engine::ServerTarget> custom_target_from_config(const korvanelle::v1::Config& config,
                                                              const HostResolver& resolve,
                                                              const std::function<void(const std::string&)>& log) {
  if (!config.has_custom_target()) return std::nullopt;
  const auto& section = config.custom_target();
  if (!section.enabled() || section.host().empty()) return std::nullopt;
  const std::string& host = section.host();
  // Capped before narrowing: a bare cast would turn 70000 into 4464, a different but plausible
  // port.
  const auto port = static_cast<uint16_t>(std::min<uint32_t>(section.port(), 65535));

  std::optional<engine::IpAddress> address = engine::IpAddress::parse(host);
  if (!address) {
    if (auto found = resolve(host, port)) {
      for (const auto& a : *found) {
        if (port == 0 && a.v6) continue;  // without a port only ICMP to IPv4 is tried
        address = a;
        break;
      }
    }
  }
  if (!address) {
    const std::string line = "[zr-daemon] custom target host " + util::debug_quote(host) + " did not resolve";
    if (log) log(line); else util::log_line(line);
    return std::nullopt;
  }
  engine::ServerTarget t;
  t.label = section.label().empty() ? host : section.label();
  t.port = port;
  t.address = *address;
  return t;
}

}  // namespace zr::handler
