/*
 * Converts path hops to their stored text and back. The reader cuts the text into lines, then
 * takes fields off the front of each line, with one flag telling whether another field follows.
 * Damage stays local: a bad ttl loses its line, a bad address or round trip only its own field.
 * Parsing works on views into the caller's text and keeps no state between calls.
 */
#include "pathtrace/hops.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace zr::pathtrace {

namespace {

// Unsigned decimal that must fill the whole field.
template <typename T>
std::optional<T> parse_unsigned(std::string_view s, T max) {
  if (s.empty()) return std::nullopt;
  unsigned long long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
    // Checking after each digit stops long input early: with max 255, v never passes 2559 before
    // it is refused, so it cannot wrap.
    if (v > max) return std::nullopt;
  }
  return static_cast<T>(v);
}

std::optional<float> parse_float(std::string_view s) {
  // from_chars accepts a leading minus but no plus, so one plus is removed here: "+2.5" reads as
  // 2.5, "++2.5" as absent.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() == '+') return std::nullopt;
  float v = 0.0f;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  // A round trip is a duration: a stored "nan" or "inf" must not travel on.
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

// Cuts the text before the first comma off `rest`. `more` records whether a comma was found, which
// tells a last field from an empty one followed by others.
std::string_view next_field(std::string_view& rest, bool& more) {
  const size_t comma = rest.find(',');
  std::string_view field = rest.substr(0, comma);
  more = comma != std::string_view::npos;
  rest = more ? rest.substr(comma + 1) : std::string_view{};
  return field;
}

std::optional<PathHop> parse_line(std::string_view line) {
  bool more = false;
  std::string_view ttl_text = next_field(line, more);
  if (!ttl_text.empty() && ttl_text.front() == '+') ttl_text.remove_prefix(1);
  const auto ttl = parse_unsigned<uint8_t>(ttl_text, 255);
  if (!ttl) return std::nullopt;

  PathHop hop;
  hop.ttl = *ttl;
  // A line may end after any field; those not reached keep the defaults of PathHop.
  if (!more) return hop;
  const std::string_view addr = next_field(line, more);
  if (addr.size() < 16) hop.addr = parse_ipv4(addr);
  if (!more) return hop;
  hop.rtt_ms = parse_float(next_field(line, more));
  if (!more) return hop;
  hop.reached = next_field(line, more) == "1";
  if (!more) return hop;
  hop.unreachable = next_field(line, more) == "1";
  return hop;
}

}  // namespace

std::string format_ipv4(const Ipv4& a) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", a[0], a[1], a[2], a[3]);
  return buf;
}

std::optional<Ipv4> parse_ipv4(std::string_view text) {
  Ipv4 out{};
  for (int i = 0; i < 4; ++i) {
    const size_t dot = text.find('.');
    // A dot must follow each of the first three octets and not the fourth: "1.2.3" fails at i = 2,
    // "1.2.3.4.5" at i = 3.
    if ((i < 3) != (dot != std::string_view::npos)) return std::nullopt;
    const std::string_view part = text.substr(0, dot);
    if (part.size() > 3 || (part.size() > 1 && part.front() == '0')) return std::nullopt;
    const auto v = parse_unsigned<uint8_t>(part, 255);
    if (!v) return std::nullopt;
    out[static_cast<size_t>(i)] = *v;
    text = i < 3 ? text.substr(dot + 1) : std::string_view{};
  }
  return out;
}

std::string hop_text(const std::vector<PathHop>& hops) {
  std::string out;
  for (size_t i = 0; i < hops.size(); ++i) {
    const PathHop& h = hops[i];
    if (i) out += '\n';
    out += std::to_string(h.ttl);
    out += ',';
    if (h.addr) out += format_ipv4(*h.addr);
    out += ',';
    // A round trip that is not finite is written as an empty field, which reads back as absent.
    // One decimal is kept, so 2.44 returns as 2.4.
    if (h.rtt_ms && std::isfinite(*h.rtt_ms)) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(*h.rtt_ms));
      out += buf;
    }
    out += ',';
    out += h.reached ? '1' : '0';
    if (h.unreachable) out += ",1";
  }
  return out;
}

std::vector<PathHop> parse_hops(std::string_view text) {
  std::vector<PathHop> hops;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // Only a "\r" that stands before a "\n" is dropped. On an unterminated last line it stays in
    // the final field, so "5,,,1\r" does not read as reached.
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    if (auto hop = parse_line(line)) hops.push_back(*hop);
  }
  return hops;
}

}  // namespace zr::pathtrace
