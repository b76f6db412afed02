// What a browser (or anything on the loopback) sends the streaming
// endpoint. A request answered with the page or the status must have shown
// the token.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "httpapi/request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  static const zr::httpapi::Site site{"0123456789abcdef", "<html>page</html>", [] { return std::string("{}"); }};
  const auto answer = zr::httpapi::respond(bytes, site);
  const auto target = zr::httpapi::parse_target(zr::httpapi::request_line(bytes));
  const bool token = zr::httpapi::query_has_token(target.query, site.token);
  if (answer.status.substr(0, 3) == "200" && !token) __builtin_trap();
  (void)zr::httpapi::format_head(answer.status, answer.content_type, answer.body.size());
  return 0;
}
