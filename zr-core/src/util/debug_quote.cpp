#include "util/debug_quote.h"

#include <cstdio>

#include "util/bidi.h"
#include "util/utf8.h"

namespace zr::util {
namespace {

// Valid UTF-8 that would still act on the line rather than show in it: the
// C1 controls (U+009B starts a terminal sequence, like ESC [), the line
// and paragraph separators, and the bidirectional controls, which reorder
// the rest of the line in a viewer.
bool hidden_in_a_line(char32_t c) {
  return (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029 || is_bidi_control(c);
}

}  // namespace

std::string debug_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  char tmp[16];
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    const size_t len = utf8_sequence_length(text, i);
    if (len == 0) {
      std::snprintf(tmp, sizeof tmp, "\\x%02x", b);
      out += tmp;
      ++i;
      continue;
    }
    if (len > 1) {
      const char32_t c = utf8_code_point(text, i, len);
      if (hidden_in_a_line(c)) {
        std::snprintf(tmp, sizeof tmp, "\\u{%x}", static_cast<unsigned>(c));
        out += tmp;
      } else {
        out.append(text.substr(i, len));
      }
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

}  // namespace zr::util
