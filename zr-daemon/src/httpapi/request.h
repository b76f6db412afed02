// What the loopback endpoint answers to the bytes of one request. No I/O
// here: the connection code reads the bytes and writes what this returns.
//
// Every request needs "token=<token>" among the ampersand-separated parts
// of its query (compared byte for byte, nothing percent-decoded), checked
// before the path is looked at. Routes: "/" and "/overlay" (the overlay
// page), "/status.json" (the status document); anything else is 404.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace zr::httpapi {

// Port for the stream section's configured value: 0 and anything that does
// not fit 16 bits mean 8787 (cutting to the low bits would bind elsewhere).
uint16_t effective_port(uint64_t configured);

// The request line: the bytes up to the first line feed (all of them when
// there is none), without a trailing carriage return.
std::string_view request_line(std::string_view bytes);

struct Target {
  std::string path;
  std::string query;
};

// The second word of the request line, words separated by ASCII white space
// ("/" when there is none, so a method alone asks for the root), split at its
// first '?'. Nothing is decoded: bytes that are not UTF-8 can match neither a
// route nor a hex token, so they are left as they are.
Target parse_target(std::string_view line);

// True when one '&'-separated part of `query` is exactly "token=" + token.
// Takes the same time wherever (and whether) the token matches.
bool query_has_token(std::string_view query, std::string_view token);

struct Response {
  std::string_view status;        // "200 OK"
  std::string_view content_type;  // "text/html; charset=utf-8"
  std::string body;
};

// The fixed six-line head, each line ending in CRLF, then the empty line.
std::string format_head(std::string_view status, std::string_view content_type,
                        size_t body_length);

// What the endpoint serves. `status_json` is called once per status request
// and may run on any runtime thread at the same time as other calls.
struct Site {
  std::string token;
  std::string page;  // the overlay page with the token already inserted
  std::function<std::string()> status_json;
};

// The answer to one request, given the bytes read for it.
Response respond(std::string_view request_bytes, const Site& site);

}  // namespace zr::httpapi
