#include "util/bidi.h"

#include "util/utf8.h"

namespace zr::util {
namespace {

constexpr std::string_view kFirstStrongIsolate = "\u2068";
constexpr std::string_view kPopIsolate = "\u2069";

bool opens_isolate(char32_t c) { return c >= 0x2066 && c <= 0x2068; }

// Bidi class B: each one ends the paragraph, and every isolate with it.
bool separates_paragraphs(char32_t c) {
  return c == 0x0A || c == 0x0D || (c >= 0x1C && c <= 0x1E) || c == 0x85 || c == 0x2029;
}

}  // namespace

bool is_bidi_control(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

std::string isolate(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2 * kFirstStrongIsolate.size());
  out += kFirstStrongIsolate;
  size_t open = 0;
  for (size_t i = 0; i < text.size();) {
    size_t len = utf8_sequence_length(text, i);
    if (len == 0) {  // not UTF-8: left for the reader to replace
      out += text[i++];
      continue;
    }
    const char32_t c = utf8_code_point(text, i, len);
    if (separates_paragraphs(c)) {
      out += ' ';
    } else if (c == 0x2069 && open == 0) {
      // Would close our isolate: dropped.
    } else {
      if (opens_isolate(c)) ++open;
      if (c == 0x2069) --open;
      out.append(text.substr(i, len));
    }
    i += len;
  }
  for (; open > 0; --open) out += kPopIsolate;
  out += kPopIsolate;
  return out;
}

}  // namespace zr::util
