/*
 * Copies a name byte by byte, replacing slashes and skipping control characters.
 */
#include "text/file_name.h"

namespace app::text {

std::string safeFileName(std::string_view name, char slash) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    // A plain char may be signed; UTF-8 bytes above 0x7f would then be negative, test below 0x20
    // and be dropped.
    auto u = static_cast<unsigned char>(c);
    if (c == '/') {
      out += slash;
    } else if (u < 0x20 || u == 0x7f) {
      continue;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace app::text
