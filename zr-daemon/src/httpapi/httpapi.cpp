/*
 * Joins the access token, the overlay page and the live status into one Site and hands it to the
 * HTTP server. start works out the port, has choose_token settle the token, then calls serve. The
 * token comes first, so without one nothing is bound and no port is opened.
 */
#include "httpapi/httpapi.h"

#include <cstdlib>
#include <string_view>

#include "httpapi/overlay_page.h"
#include "httpapi/request.h"
#include "korvanelle/v1/korvanelle.pb.h"
#include "statusjson/statusjson.h"
#include "util/stream_token.h"

namespace zr::httpapi {

std::optional<std::string> token_from_env(const char* value) {
  if (value == nullptr) return std::nullopt;
  std::string_view v(value);
  // The length is checked before the digits: 31 hex digits are refused and 32 pass. An empty value
  // ends here too.
  if (v.size() < 32) return std::nullopt;
  for (char c : v) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return std::nullopt;
  }
  return std::string(v);
}

std::optional<std::string> choose_token(const char* env_value,
                                        const std::filesystem::path& token_file, uint16_t port,
                                        const LogFn& log) {
  if (auto token = token_from_env(env_value)) return token;
  auto token = util::load_or_create_stream_token(token_file);
  if (!token) {
    log("[zr-daemon] http api disabled: secure token generation failed");
    return std::nullopt;
  }
  log("[zr-daemon] manual stream URL: http://127.0.0.1:" + std::to_string(port) +
      "/overlay?token=" + *token);
  return token;
}

std::optional<uint16_t> serve(asio::io_context& io, uint16_t port, std::string token,
                              StatusFn status, LogFn log) {
  Site site;
  site.page = overlay_page(token);
  // Moved only after overlay_page has read it, since a moved-from string no longer holds a known
  // value.
  site.token = std::move(token);
  site.status_json = [status = std::move(status)] {
    return statusjson::status_document(status());
  };
  return serve_site(io, port, std::move(site), std::move(log));
}

void start(asio::io_context& io, uint64_t configured_port, StatusFn status, LogFn log) {
  const uint16_t port = effective_port(configured_port);
  // choose_token borrows log by reference, which leaves it intact to be moved into serve below.
  auto token = choose_token(std::getenv("ZR_STREAM_TOKEN"), util::stream_token_path(), port, log);
  if (!token) return;
  serve(io, port, std::move(*token), std::move(status), std::move(log));
}

}  // namespace zr::httpapi
