/*
 * Tests the pure request functions with literal request bytes, with no sockets involved. A fixed
 * site supplies the token, a short page and a status document, and a table of requests pins down
 * which check decides each answer. Further tests cover content types, how often the status
 * callback runs, the exact header text and the port fallback.
 */
#include "httpapi/request.h"

#include <gtest/gtest.h>

namespace {

const std::string kToken = "0123456789abcdef0123456789abcdef0123456789abcdef";

zr::httpapi::Site site() {
  return {kToken, "<page>", [] { return std::string("{\"state\":\"HEALTHY\"}"); }};
}

std::string upper(std::string s) {
  // std::toupper is undefined for negative values other than EOF, hence the cast to unsigned char
  // first.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Each case gives the raw request and the expected status and body. An unknown path yields 403
// without the token and 404 with it, which shows that the token check comes first.
TEST(Respond, ChecksTheTokenBeforeRouting) {
  struct Case {
    const char* name;
    std::string request;
    std::string status;
    std::string body;
  };
  const std::string page = "<page>";
  const std::string doc = "{\"state\":\"HEALTHY\"}";
  const std::string denied = "missing or invalid token";
  // Near misses fail because a whole query part must equal "token=" plus the token. "?x?token=..."
  // splits at its first '?', leaving the single part "x?token=...", and "%30" is not decoded to
  // "0". A bare method falls back to "/" with an empty query, so it is denied, not treated as
  // malformed.
  const Case cases[] = {
      {"status", "GET /status.json?token=" + kToken + " HTTP/1.1\r\nHost: a\r\n\r\n", "200 OK", doc},
      {"no query", "GET /status.json HTTP/1.1\r\n\r\n", "403 Forbidden", denied},
      {"token among parts", "GET /status.json?a=1&token=" + kToken + "&b= HTTP/1.1\r\n", "200 OK", doc},
      {"upper-cased token", "GET /status.json?token=" + upper(kToken) + " HTTP/1.1\r\n",
       "403 Forbidden", denied},
      {"percent-encoded token", "GET /status.json?token=%30" + kToken.substr(1) + " HTTP/1.1\r\n",
       "403 Forbidden", denied},
      {"percent-encoded equals", "GET /status.json?token%3D" + kToken + " HTTP/1.1\r\n",
       "403 Forbidden", denied},
      {"token plus a byte", "GET /?token=" + kToken + "0 HTTP/1.1\r\n", "403 Forbidden", denied},
      {"token short a byte", "GET /?token=" + kToken.substr(1) + " HTTP/1.1\r\n", "403 Forbidden",
       denied},
      {"other key", "GET /?xtoken=" + kToken + " HTTP/1.1\r\n", "403 Forbidden", denied},
      {"second question mark", "GET /?x?token=" + kToken + " HTTP/1.1\r\n", "403 Forbidden", denied},
      {"root", "GET /?token=" + kToken + " HTTP/1.1\r\n", "200 OK", page},
      {"overlay", "GET /overlay?token=" + kToken + " HTTP/1.1\r\n", "200 OK", page},
      {"overlay slash", "GET /overlay/?token=" + kToken + " HTTP/1.1\r\n", "404 Not Found",
       "not found"},
      {"unknown path with token", "GET /nope?token=" + kToken + " HTTP/1.1\r\n", "404 Not Found",
       "not found"},
      {"unknown path without token", "GET /nope HTTP/1.1\r\n", "403 Forbidden", denied},
      {"any method", "DELETE /status.json?token=" + kToken + " HTTP/1.1\r\n", "200 OK", doc},
      {"no version", "GET /status.json?token=" + kToken, "200 OK", doc},
      {"tabs and bare LF", "GET\t/overlay?token=" + kToken + "\tHTTP/1.0\nHost: a\n", "200 OK", page},
      {"method only", "GET\r\n\r\n", "403 Forbidden", denied},
      {"empty request", "", "403 Forbidden", denied},
      {"partial request line", "GET /status.json?tok", "403 Forbidden", denied},
      {"token only on a later line", "GET /\r\nGET /?token=" + kToken + "\r\n", "403 Forbidden",
       denied},
  };
  for (const auto& c : cases) {
    zr::httpapi::Response r = zr::httpapi::respond(c.request, site());
    // The case name is printed on failure, as the loop would otherwise not show which row failed.
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.body, c.body) << c.name;
  }
}

// Both error answers, 404 with the token and 403 without it, are plain text.
TEST(Respond, ContentTypesFollowTheRoute) {
  const std::string q = "?token=" + kToken;
  EXPECT_EQ(zr::httpapi::respond("GET /" + q, site()).content_type, "text/html; charset=utf-8");
  EXPECT_EQ(zr::httpapi::respond("GET /status.json" + q, site()).content_type,
            "application/json; charset=utf-8");
  EXPECT_EQ(zr::httpapi::respond("GET /x" + q, site()).content_type, "text/plain; charset=utf-8");
  EXPECT_EQ(zr::httpapi::respond("GET /", site()).content_type, "text/plain; charset=utf-8");
}

TEST(Respond, StatusIsTakenOnlyForTheStatusRoute) {
  int calls = 0;
  zr::httpapi::Site s{kToken, "<page>", [&] { ++calls; return std::string("{}"); }};
  // This one is denied before routing, and the next is routed to the page; neither may build the
  // status document.
  zr::httpapi::respond("GET /status.json", s);
  zr::httpapi::respond("GET /overlay?token=" + kToken, s);
  EXPECT_EQ(calls, 0);
  zr::httpapi::respond("GET /status.json?token=" + kToken, s);
  EXPECT_EQ(calls, 1);
}

// Compares the whole string, so the order of the headers, the CRLF endings and the closing empty
// line are all fixed. The length is passed in, here 9 for "not found".
TEST(FormatHead, IsTheFixedSixLines) {
  EXPECT_EQ(zr::httpapi::format_head("404 Not Found", "text/plain; charset=utf-8", 9),
            "HTTP/1.1 404 Not Found\r\n"
            "Content-Type: text/plain; charset=utf-8\r\n"
            "Content-Length: 9\r\n"
            "Cache-Control: no-store\r\n"
            "X-Content-Type-Options: nosniff\r\n"
            "Connection: close\r\n"
            "\r\n");
}

TEST(EffectivePort, ZeroAndOutOfRangeMeanTheDefault) {
  // Covers both edges of the valid range. 65536 + 80 has low 16 bits of 80, so plain truncation
  // would give port 80 where 8787 is expected.
  const std::pair<uint64_t, uint16_t> cases[] = {
      {0, 8787},     {1, 1},         {8080, 8080},       {65535, 65535},
      {65536, 8787}, {65536 + 80, 8787}, {4294967295u, 8787},
  };
  for (auto [configured, port] : cases) {
    EXPECT_EQ(zr::httpapi::effective_port(configured), port) << configured;
  }
}

}  // namespace
