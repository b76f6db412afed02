// The protocol handshake that begins every connection to the service, and
// the error a response carries.
#pragma once

#include <optional>
#include <string>

#include "core/link/transport.h"
#include "korvanelle/v1/korvanelle.pb.h"

namespace app::link {

// The application's version as the handshake reports it: the build's
// version, else "development".
std::string clientVersion();

// The Envelope of the application's handshake (request id 0): protocol 1.1,
// minimum compatible minor 1, capabilities backfill, structured errors,
// typed config.
korvanelle::v1::Envelope handshakeEnvelope();

// Runs the handshake on a connected socket. Fails with protocolMismatch
// ("daemon closed during handshake", "daemon returned an invalid
// handshake", the service's error text, "daemon protocol is incompatible"),
// a write error, or a decode error of the protobuf runtime. Accepts only
// major 1, minor ≥ 1 and minimum compatible minor ≤ 1.
Done negotiateProtocol(int fd);

// The error of a response: an error_detail's message (also when empty),
// else a non-empty legacy error string; nullopt when neither.
std::optional<std::string> responseError(const korvanelle::v1::Response& r);

// Encodes and writes one Envelope as a frame.
Done writeEnvelope(int fd, const korvanelle::v1::Envelope& env);

}  // namespace app::link
