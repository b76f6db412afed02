// The hop text: how a path trace is stored in an incident's row, one line
// "{ttl},{addr},{rtt_ms:.1},{reached 0|1}" per hop, joined by "\n", with
// empty fields for what is absent. A hop whose router reported the target
// unreachable carries a fifth field "1"; other hops keep four fields, so
// rows written before that field existed read the same, and readers that
// stop at the fourth field still get the rest right. The trace writes it; the request handler
// reads it back with parse_hops.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zr::pathtrace {

// An IPv4 address as its four octets, most significant first (the order of
// the dotted-decimal form and of the network).
using Ipv4 = std::array<uint8_t, 4>;

struct PathHop {
  std::optional<float> rtt_ms;  // absent when nothing matched
  std::optional<Ipv4> addr;     // absent when nothing matched or not IPv4
  bool reached = false;         // the target's own echo reply
  uint8_t ttl = 0;
  // The router at this hop answered that it cannot forward towards the
  // target (destination unreachable): the route ends here.
  bool unreachable = false;

  bool operator==(const PathHop&) const = default;
};

// Dotted-decimal text of an address ("192.0.2.1").
std::string format_ipv4(const Ipv4& addr);

// Strict dotted-decimal: four decimal octets 0-255, no sign, no leading zero.
std::optional<Ipv4> parse_ipv4(std::string_view text);

// The hop text of a trace; no hops give the empty text.
std::string hop_text(const std::vector<PathHop>& hops);

// Reads a hop text. Lines split at "\n" (one "\r" before it is dropped).
// A line whose first field is not an unsigned decimal 0-255 (an optional
// leading '+' allowed) is skipped; a bad address or round trip reads as
// absent; reached only for a fourth field of exactly "1", unreachable only
// for a fifth field of exactly "1". Order and duplicates are kept as read.
std::vector<PathHop> parse_hops(std::string_view text);

}  // namespace zr::pathtrace
