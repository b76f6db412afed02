/*
 * Builds each diagnostic line in memory before writing it, and turns arbitrary path bytes into
 * text that stays on one line. quote_path walks the path one UTF-8 sequence at a time, with
 * utf8_len deciding whether the bytes at the current position count as a character or as a single
 * stray byte.
 */
#include "main/log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace daemon_main {

void log_line(std::string_view line) {
  std::string buf;
  buf.reserve(line.size() + 1);
  buf.append(line);
  buf.push_back('\n');
  const char* p = buf.data();
  size_t left = buf.size();
  // The kernel may accept only part of the buffer, so the loop resumes after the accepted bytes.
  // An interrupted call is retried from the same place; another error drops the rest of the line.
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

namespace {

// Length of the valid UTF-8 sequence starting at s[i], or 0 when invalid.
size_t utf8_len(std::string_view s, size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  size_t len;
  uint32_t cp;
  if (b < 0x80) return 1;
  // 0xC0 and 0xC1 could only start overlong forms, so leaving them out here spares two-byte
  // sequences the range check below.
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
    cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    cp = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    cp = b & 0x07;
  } else {
    return 0;
  }
  // Rejects a sequence cut off by the end of the text before the loop reads past it.
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  // Rejects overlong forms, surrogates and values above U+10FFFF. For example, E0 80 AF decodes to
  // 0x2F, which is below 0x800, so the result is 0.
  if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
      (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) {
    return 0;
  }
  return len;
}

}  // namespace

std::string quote_path(std::string_view path) {
  std::string out;
  out.reserve(path.size() + 2);
  out.push_back('"');
  char tmp[16];
  for (size_t i = 0; i < path.size();) {
    const auto b = static_cast<unsigned char>(path[i]);
    const size_t len = utf8_len(path, i);
    // Only one byte is consumed, so the next one gets its own chance to start a character: C3
    // followed by 'A' gives \xc3 and then a plain A.
    if (len == 0) {
      std::snprintf(tmp, sizeof tmp, "\\x%02x", b);
      out += tmp;
      ++i;
      continue;
    }
    if (len > 1) {
      out.append(path.substr(i, len));
      i += len;
      continue;
    }
    switch (b) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (b < 0x20 || b == 0x7F) {
          std::snprintf(tmp, sizeof tmp, "\\u{%x}", b);
          out += tmp;
        } else {
          out.push_back(static_cast<char>(b));
        }
    }
    ++i;
  }
  out.push_back('"');
  return out;
}

}  // namespace daemon_main
