// Building the handler's answers: every answer carries the request's id; a
// failure carries its text both in `error` and in `error_detail`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "korvanelle/v1/korvanelle.pb.h"

namespace zr::handler {

namespace pb = korvanelle::v1;

// The handler sends only these two codes: 4 for a refused handshake, 5 for
// every other failure (not-found and missing fields included).
inline constexpr pb::ErrorCode kCodeUnsupported = pb::ERROR_CODE_UNSUPPORTED;
inline constexpr pb::ErrorCode kCodeInternal = pb::ERROR_CODE_INTERNAL;

// `error` = message, body `error_detail` {code, message, retryable false}.
pb::Response error_response_with_code(uint64_t id, pb::ErrorCode code,
                                      const std::string& message);
// The common case: code 5.
pb::Response error_response(uint64_t id, const std::string& message);
// Body `ack` with `ok` true, no `error`.
pb::Response ack_response(uint64_t id);

// The service speaks protocol 1.1 and works with clients of minor >= 1.
inline constexpr uint32_t kProtocolMajor = 1;
inline constexpr uint32_t kProtocolMinor = 1;
inline constexpr uint32_t kMinimumCompatibleMinor = 1;

// Nothing when the client is compatible (same major, its minor at least our
// minimum, its minimum at most our minor); otherwise the refusal text
// "incompatible protocol: client M.m (min k), daemon 1.1 (min 1)".
std::optional<std::string> handshake_refusal(const pb::HandshakeRequest& req);

}  // namespace zr::handler
