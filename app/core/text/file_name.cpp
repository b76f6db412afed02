#include "core/text/file_name.h"

#include <algorithm>

#include "util/bidi.h"
#include "util/utf8.h"

namespace app::text {

namespace {

using zr::util::utf8_code_point;
using zr::util::utf8_sequence_length;

bool dropped(char32_t c) {
  return c < 0x20 || c == '"' || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029 ||
         zr::util::is_bidi_control(c);
}

bool replaced(char32_t c) { return std::u32string_view(U"/\\:*?<>|").find(c) != std::u32string_view::npos; }

// Appends `in` to `out` by the rule, carrying on from what `out` holds:
// runs collapse across the join, and only an empty `out` is a start.
void appendClean(std::string_view in, std::string& out) {
  for (size_t i = 0; i < in.size();) {
    const size_t len = utf8_sequence_length(in, i);
    if (len == 0) {
      ++i;
      continue;
    }
    const char32_t c = utf8_code_point(in, i, len);
    const std::string_view piece = in.substr(i, len);
    i += len;
    if (dropped(c)) continue;
    const char ascii = replaced(c) ? '-' : len == 1 ? piece[0] : '\0';
    if (out.empty() && (ascii == '.' || ascii == '-' || ascii == ' ')) continue;
    if ((ascii == ' ' || ascii == '.') && !out.empty() && out.back() == ascii) continue;
    if (ascii != '\0') {
      out += ascii;
    } else {
      out.append(piece);
    }
  }
}

// The largest length up to `limit` that does not split a character of the
// valid UTF-8 `s`.
size_t characterBoundary(std::string_view s, size_t limit) {
  if (limit >= s.size()) return s.size();
  while (limit > 0 && (static_cast<unsigned char>(s[limit]) & 0xC0) == 0x80) --limit;
  return limit;
}

bool suffixCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

std::string safeFileName(std::string_view head, std::string_view data, std::string_view tail) {
  std::string out;
  appendClean(head, out);
  const size_t headBytes = out.size();
  appendClean(data, out);
  std::string whole = out;
  appendClean(tail, whole);
  if (whole.size() <= kMaxFileNameBytes) return whole;

  // Cut the outside text; head and tail are ours and short.
  const size_t tailBytes = whole.size() - out.size();
  const size_t room = kMaxFileNameBytes > tailBytes ? kMaxFileNameBytes - tailBytes : 0;
  out.resize(characterBoundary(out, std::max(room, headBytes)));
  appendClean(tail, out);
  if (out.size() > kMaxFileNameBytes) out.resize(characterBoundary(out, kMaxFileNameBytes));
  return out;
}

std::string safeFileName(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > 0 && name.size() - dot - 1 >= 1 && name.size() - dot - 1 <= 16) {
    bool suffix = true;
    for (char c : name.substr(dot + 1)) suffix = suffix && suffixCharacter(c);
    if (suffix) return safeFileName({}, name.substr(0, dot), name.substr(dot));
  }
  return safeFileName({}, name, {});
}

}  // namespace app::text
