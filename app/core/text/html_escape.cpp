/*
 * Escapes in one pass over the input, so the ampersands it writes are not escaped again, while one
 * already in the input is.
 */
#include "core/text/html_escape.h"

namespace app::text {

std::string escapeHtml(std::string_view raw) {
  std::string out;
  out.reserve(raw.size() + raw.size() / 8);
  for (char c : raw) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace app::text
