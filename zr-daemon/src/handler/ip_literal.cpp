/*
 * Converts IP addresses between text and binary form through inet_pton and inet_ntop. Parsing
 * tries IPv4 first, then IPv6, and `family` records which member holds the address, which is how
 * to_string knows what to read.
 */
#include "handler/ip_literal.h"

#include <arpa/inet.h>

namespace handler {

std::string IpLiteral::to_string() const {
  char buf[INET6_ADDRSTRLEN] = {};
  const void* src = family == AF_INET6 ? static_cast<const void*>(&v6)
                                       : static_cast<const void*>(&v4);
  // Fails for a family that is neither of the two, which gives an empty string.
  if (inet_ntop(family, src, buf, sizeof buf) == nullptr) return {};
  return buf;
}

std::optional<IpLiteral> parse_ip_literal(std::string_view text) {
  // inet_pton reads a C string: an embedded NUL would hide a tail.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string s(text);
  IpLiteral out;
  if (inet_pton(AF_INET, s.c_str(), &out.v4) == 1) {
    out.family = AF_INET;
    return out;
  }
  if (inet_pton(AF_INET6, s.c_str(), &out.v6) == 1) {
    out.family = AF_INET6;
    return out;
  }
  return std::nullopt;
}

}  // namespace handler
