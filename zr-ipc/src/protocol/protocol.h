// The service's side of the protocol handshake.
#pragma once

#include "korvanelle/v1/korvanelle.pb.h"

namespace zr::protocol {

// The service's version text, also reported in every status.
inline constexpr const char* kDaemonVersion = "0.1.0";

// Always the same answer: protocol 1.1, minimum compatible minor 1, version
// "0.1.0", capabilities EVENT_BACKFILL, STRUCTURED_ERRORS, TYPED_CONFIG in
// that order. Whether the client is compatible is the request handler's
// decision; this only builds the answer.
korvanelle::v1::HandshakeResponse handshake_response();

}  // namespace zr::protocol
