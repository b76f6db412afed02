/*
 * Turns the raw bytes of one request into an answer without any I/O. Control runs through respond:
 * the request line is cut out, split into path and query, the query is checked for the token, and
 * only then is the path routed. format_head is separate and builds the header text for a body
 * length the caller supplies. No function here keeps state between calls.
 */
#include "httpapi/request.h"

namespace zr::httpapi {
namespace {

constexpr uint16_t kDefaultPort = 8787;

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Next white-space separated word of `s` from `pos`, advancing `pos`.
std::string_view next_word(std::string_view s, size_t& pos) {
  while (pos < s.size() && is_space(s[pos])) ++pos;
  size_t start = pos;
  while (pos < s.size() && !is_space(s[pos])) ++pos;
  // At the end of input start equals s.size(), which substr accepts, so the result is an empty
  // word.
  return s.substr(start, pos - start);
}

// Compares without an early exit, so the time does not tell how many
// leading bytes matched.
bool equal_constant_time(std::string_view a, std::string_view b) {
  // A length mismatch sets a bit that the loop can only add to, so a token with an extra byte
  // fails even though its common prefix matches.
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return diff == 0;
}

constexpr std::string_view kHtml = "text/html; charset=utf-8";
constexpr std::string_view kJson = "application/json; charset=utf-8";
constexpr std::string_view kText = "text/plain; charset=utf-8";

}  // namespace

uint16_t effective_port(uint64_t configured) {
  if (configured == 0 || configured > 65535) return kDefaultPort;
  return static_cast<uint16_t>(configured);
}

std::string_view request_line(std::string_view bytes) {
  size_t lf = bytes.find('\n');
  std::string_view line = lf == std::string_view::npos ? bytes : bytes.substr(0, lf);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

Target parse_target(std::string_view line) {
  size_t pos = 0;
  next_word(line, pos);  // the method: every method is served alike
  std::string_view target = next_word(line, pos);
  if (target.empty()) target = "/";
  size_t q = target.find('?');
  if (q == std::string_view::npos) return {std::string(target), std::string()};
  // The '?' itself is dropped and later ones stay in the query: "/?x?token=1" gives path "/" and
  // query "x?token=1".
  return {std::string(target.substr(0, q)), std::string(target.substr(q + 1))};
}

bool query_has_token(std::string_view query, std::string_view token) {
  std::string expected = "token=";
  expected += token;
  bool found = false;
  size_t start = 0;
  for (;;) {
    size_t amp = query.find('&', start);
    std::string_view part =
        query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    // Accumulates instead of returning, so parts after a match are still compared.
    found |= equal_constant_time(part, expected);
    if (amp == std::string_view::npos) break;
    // May equal query.size() when the query ends in '&'; the next part is then empty and the loop
    // ends.
    start = amp + 1;
  }
  return found;
}

std::string format_head(std::string_view status, std::string_view content_type,
                        size_t body_length) {
  std::string head;
  head.reserve(160);
  head += "HTTP/1.1 ";
  head += status;
  head += "\r\nContent-Type: ";
  head += content_type;
  head += "\r\nContent-Length: ";
  head += std::to_string(body_length);
  head +=
      "\r\nCache-Control: no-store\r\n"
      "X-Content-Type-Options: nosniff\r\n"
      "Connection: close\r\n\r\n";
  return head;
}

// The status and content type are views of string constants, so they outlive both the request
// bytes and the site; the body is an owned copy.
Response respond(std::string_view request_bytes, const Site& site) {
  Target target = parse_target(request_line(request_bytes));
  if (!query_has_token(target.query, site.token)) {
    return {"403 Forbidden", kText, "missing or invalid token"};
  }
  if (target.path == "/" || target.path == "/overlay") return {"200 OK", kHtml, site.page};
  if (target.path == "/status.json") return {"200 OK", kJson, site.status_json()};
  return {"404 Not Found", kText, "not found"};
}

}  // namespace zr::httpapi
