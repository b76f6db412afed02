#include "core/supervisor/line_splitter.h"

#include <cstdint>

namespace app::supervisor {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
constexpr size_t kMaxLineBytes = 64 * 1024;

// Byte length of the line break at the start of `s`, 0 when none.
size_t breakAt(std::string_view s) {
  switch (s[0]) {
    case '\n':
    case '\v':
    case '\f':
      return 1;
    case '\r':
      return (s.size() > 1 && s[1] == '\n') ? 2 : 1;
    default:
      break;
  }
  if (s.substr(0, 2) == "\xC2\x85") return 2;
  if (s.substr(0, 3) == "\xE2\x80\xA8" || s.substr(0, 3) == "\xE2\x80\xA9") return 3;
  return 0;
}

// Length of the well-formed UTF-8 character at the start of `s`; 0 when the
// bytes there are not one, with `*bad` set to the invalid subpart's length.
size_t validCharAt(std::string_view s, size_t* bad) {
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = b(0);
  if (c < 0x80) return 1;
  size_t len;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    *bad = 1;
    return 0;
  }
  for (size_t i = 1; i < len; ++i) {
    unsigned char min = (i == 1) ? lo : 0x80, max = (i == 1) ? hi : 0xBF;
    if (i >= s.size() || b(i) < min || b(i) > max) {
      *bad = i;
      return 0;
    }
  }
  return len;
}

}  // namespace

std::string decodeUtf8Lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    size_t bad = 0;
    size_t n = validCharAt(bytes, &bad);
    if (n > 0) {
      out.append(bytes.substr(0, n));
      bytes.remove_prefix(n);
    } else {
      out.append(kReplacement);
      bytes.remove_prefix(bad);
    }
  }
  return out;
}

std::vector<std::string> StderrLineSplitter::feed(std::string_view chunk) {
  pending_.append(chunk);
  std::vector<std::string> lines;
  std::string_view rest = pending_;
  size_t start = 0;
  for (size_t i = 0; i < rest.size();) {
    size_t n = breakAt(rest.substr(i));
    if (n == 0) {
      ++i;
      continue;
    }
    if (i > start) lines.push_back(decodeUtf8Lossy(rest.substr(start, i - start)));
    i += n;
    start = i;
  }
  // A chunk ending in CR may be followed by the LF of the same break; the
  // empty line that would make is dropped anyway.
  pending_.erase(0, start);
  // A service that never ends its line must not grow this without bound.
  if (pending_.size() > kMaxLineBytes) {
    lines.push_back(decodeUtf8Lossy(pending_));
    pending_.clear();
  }
  return lines;
}

std::vector<std::string> StderrLineSplitter::finish() {
  std::vector<std::string> lines;
  if (!pending_.empty()) lines.push_back(decodeUtf8Lossy(pending_));
  pending_.clear();
  return lines;
}

}  // namespace app::supervisor
