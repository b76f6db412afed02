/*
 * Picks the address to echo and turns configured text into it. Writers and readers meet only in
 * the atomic PRIMARY_TARGET, where 0 means none set: apply_primary_target trims the text, parses
 * or resolves it and stores the result, and latency_target loads it afresh at each call. Text that
 * does not resolve leaves the stored value alone, so probing goes on with the previous target.
 */
#include "probe/latency_target.h"

#include <sstream>

#include "echo/targets.h"
#include "util/debug_quote.h"
#include "util/log_line.h"

namespace zr::probe {

namespace {

bool is_unicode_space(uint32_t cp) {
  switch (cp) {
    case 0x09: case 0x0a: case 0x0b: case 0x0c: case 0x0d: case 0x20: case 0x85: case 0xa0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202f: case 0x205f: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200a;
  }
}

// Length of the UTF-8 sequence starting with lead byte `b` (1 for stray bytes).
size_t seq_len(unsigned char b) {
  if (b < 0x80) return 1;
  if ((b >> 5) == 0x6) return 2;
  if ((b >> 4) == 0xe) return 3;
  if ((b >> 3) == 0x1e) return 4;
  return 1;
}

// Joins the payload bits of `len` bytes without checking that they are well formed; the caller
// keeps at + len within `s`. The bytes e3 80 80 give 3 << 12 = 0x3000, the ideographic space.
uint32_t decode(std::string_view s, size_t at, size_t len) {
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[at + i]); };
  switch (len) {
    case 2: return ((b(0) & 0x1fu) << 6) | (b(1) & 0x3fu);
    case 3: return ((b(0) & 0x0fu) << 12) | ((b(1) & 0x3fu) << 6) | (b(2) & 0x3fu);
    case 4:
      return ((b(0) & 0x07u) << 18) | ((b(1) & 0x3fu) << 12) | ((b(2) & 0x3fu) << 6) |
             (b(3) & 0x3fu);
    default: return b(0);
  }
}

}  // namespace

std::string_view trim_unicode(std::string_view s) {
  // Front: decode forwards.
  size_t start = 0;
  while (start < s.size()) {
    // Clipped to what is left, so a sequence cut off at the end of the text is not read past it.
    size_t len = std::min(seq_len(static_cast<unsigned char>(s[start])), s.size() - start);
    if (!is_unicode_space(decode(s, start, len))) break;
    start += len;
  }
  // Back: step back over continuation bytes to each code point's start.
  size_t end = s.size();
  while (end > start) {
    size_t cp = end - 1;
    while (cp > start && (static_cast<unsigned char>(s[cp]) & 0xc0) == 0x80) --cp;
    size_t len = end - cp;
    // The bytes stepped over must be just as many as the lead byte announces: c2 a0 80 spans three
    // where c2 announces two, so trimming stops there.
    if (len != seq_len(static_cast<unsigned char>(s[cp])) ||
        !is_unicode_space(decode(s, cp, len))) {
      break;
    }
    end = cp;
  }
  return s.substr(start, end - start);
}

Ipv4 default_latency_target() { return control_a(); }

Ipv4 latency_target() { return latency_target(latency_target_override(), default_latency_target()); }

Ipv4 latency_target(std::optional<Ipv4> forced, Ipv4 fallback) {
  if (forced) return *forced;
  if (uint32_t p = PRIMARY_TARGET.load(std::memory_order_relaxed)) return p;
  return fallback;
}

void apply_primary_target(std::string_view text, const Ipv4Resolver& resolve,
                          std::ostream& log) {
  std::string_view t = trim_unicode(text);
  uint32_t held = PRIMARY_TARGET.load(std::memory_order_relaxed);
  // Used for the log lines and the comparison below; the default stands in when none is set.
  Ipv4 previous = held ? held : default_latency_target();
  const std::string arrow = " \xe2\x86\x92 ";  // U+2192
  if (t.empty()) {
    PRIMARY_TARGET.store(0, std::memory_order_relaxed);
    if (held) {
      log << "[zr-daemon] primary target: " << ipv4_to_string(previous) << arrow
          << ipv4_to_string(default_latency_target()) << " (default)\n";
    }
    return;
  }
  std::optional<Ipv4> next = parse_ipv4(t);
  if (!next) next = resolve(std::string(t));
  // Returns before the store, which is what keeps the previous target.
  if (!next) {
    log << "[zr-daemon] primary target " << util::debug_quote(t)
        << " did not resolve \xe2\x80\x94 keeping " << ipv4_to_string(previous) << "\n";
    return;
  }
  PRIMARY_TARGET.store(*next, std::memory_order_relaxed);
  // Compared after the store: naming the default's own address while none is set still pins it,
  // without a line.
  if (*next == previous) return;
  log << "[zr-daemon] primary target: " << ipv4_to_string(previous) << arrow
      << ipv4_to_string(*next);
  // The text is added only when it differs from the printed address, as a host name does.
  if (ipv4_to_string(*next) != t) log << " (" << t << ")";
  log << "\n";
}

// Follows the same order as apply_primary_target, so `resolve` is called, and may block, only for
// text that is neither empty nor a literal.
bool primary_target_accepted(std::string_view text, const Ipv4Resolver& resolve) {
  std::string_view t = trim_unicode(text);
  return t.empty() || parse_ipv4(t) || resolve(std::string(t));
}

void apply_primary_target(std::string_view text) {
  std::ostringstream line;
  apply_primary_target(text, resolve_first_ipv4, line);
  std::string out = line.str();
  if (out.empty()) return;
  if (out.back() == '\n') out.pop_back();
  util::log_line(out);
}

}  // namespace zr::probe
