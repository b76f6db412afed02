/*
 * Turns a request's target message into the engine's endpoint by reading its host as a numeric
 * address, with no name lookup; an unreadable host gives no target, whatever its label and port.
 */
#include "engine/server_target.h"

#include <arpa/inet.h>

#include <algorithm>

#include "korvanelle/v1/korvanelle.pb.h"

namespace zr::engine {

std::optional<IpAddress> IpAddress::parse(std::string_view text) {
  // inet_pton needs a terminated string; an embedded NUL must not shorten it.
  if (text.size() > 64 || text.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string s(text);
  IpAddress a;
  if (inet_pton(AF_INET, s.c_str(), a.bytes.data()) == 1) return a;
  // Set before the second attempt, so that a success carries the family to_string() needs.
  a.v6 = true;
  if (inet_pton(AF_INET6, s.c_str(), a.bytes.data()) == 1) return a;
  return std::nullopt;
}

std::string IpAddress::to_string() const {
  char buf[INET6_ADDRSTRLEN] = {};
  inet_ntop(v6 ? AF_INET6 : AF_INET, bytes.data(), buf, sizeof buf);
  return buf;
}

std::optional<ServerTarget> server_target_from_request(const korvanelle::v1::ServerTarget* target) {
  if (target == nullptr) return std::nullopt;
  const auto address = IpAddress::parse(target->host());
  if (!address) return std::nullopt;
  ServerTarget t;
  t.label = target->label();
  // Capped before the narrowing cast, which alone would wrap: 70000 becomes 65535, not 4464.
  t.port = static_cast<uint16_t>(std::min<uint32_t>(target->port(), 65535));
  t.address = *address;
  return t;
}

}  // namespace zr::engine
