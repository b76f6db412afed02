// The tracked endpoint in engine form: always a literal address, never a
// host name.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvanelle::v1 {
class ServerTarget;
}

namespace zr::engine {

struct IpAddress {
  bool v6 = false;
  // Network order; an IPv4 address uses the first four bytes.
  std::array<uint8_t, 16> bytes{};

  // Accepts the whole text as an IPv4 literal, or else as an IPv6 literal.
  static std::optional<IpAddress> parse(std::string_view text);
  std::string to_string() const;

  bool operator==(const IpAddress&) const = default;
};

struct ServerTarget {
  std::string label;
  uint16_t port = 0;  // TCP fallback port; 0 means ICMP only
  IpAddress address;

  bool operator==(const ServerTarget&) const = default;
};

// A set-server-target request's target: none when absent or when the host is
// not a literal address (which clears the endpoint); port capped at 65535;
// label as sent.
std::optional<ServerTarget> server_target_from_request(const korvanelle::v1::ServerTarget* target);

}  // namespace zr::engine
