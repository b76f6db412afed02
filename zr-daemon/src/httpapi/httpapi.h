// The loopback HTTP endpoint as the service starts it: an overlay page for
// streaming software and the live status document, on 127.0.0.1 only,
// behind the stream access token. Started once, when the configuration's
// stream section is enabled at start-up; it runs until the process ends.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "httpapi/server.h"

namespace asio {
class io_context;
}
namespace korvanelle::v1 {
class Status;
}

namespace zr::httpapi {

// The live status, taken fresh for every status request (typically: lock
// the engine mutex, copy the engine's status, unlock). Called from runtime
// threads, possibly several at once.
using StatusFn = std::function<korvanelle::v1::Status()>;

// ZR_STREAM_TOKEN's value when usable: set, at least 32 bytes, ASCII hex
// digits only (so valid UTF-8); used as given, neither trimmed nor
// lower-cased.
std::optional<std::string> token_from_env(const char* value);

// The token the endpoint uses: the environment's when usable, else the
// token file's (read or created, see util/stream_token.h). Logs
// "[zr-daemon] manual stream URL: http://127.0.0.1:{port}/overlay?token={token}"
// when the file supplied it, or
// "[zr-daemon] http api disabled: secure token generation failed" when
// neither did (then nullopt).
std::optional<std::string> choose_token(const char* env_value,
                                        const std::filesystem::path& token_file, uint16_t port,
                                        const LogFn& log);

// Serves the overlay page and the status document on 127.0.0.1:`port`.
// Returns the bound port, or nullopt after logging the failure (the service
// runs on without the endpoint; nothing retries).
std::optional<uint16_t> serve(asio::io_context& io, uint16_t port, std::string token,
                              StatusFn status, LogFn log = util::log_line);

// The start-up step: port from the stream section's configured value (see
// effective_port), token from ZR_STREAM_TOKEN or the support folder's token
// file, then serve. Does nothing more when no token can be had.
void start(asio::io_context& io, uint64_t configured_port, StatusFn status,
           LogFn log = util::log_line);

}  // namespace zr::httpapi
