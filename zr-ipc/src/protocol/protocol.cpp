/*
 * Fills in the handshake answer from constants alone, with no input or state, so every call gives
 * an equal message.
 */
#include "protocol/protocol.h"

namespace zr::protocol {

korvanelle::v1::HandshakeResponse handshake_response() {
  korvanelle::v1::HandshakeResponse r;
  r.set_protocol_major(1);
  r.set_protocol_minor(1);
  r.set_minimum_compatible_minor(1);
  r.set_daemon_version(kDaemonVersion);
  // Elements keep their insertion order, so these calls encode as 2A 03 01 02 03.
  r.add_capabilities(korvanelle::v1::PROTOCOL_CAPABILITY_EVENT_BACKFILL);
  r.add_capabilities(korvanelle::v1::PROTOCOL_CAPABILITY_STRUCTURED_ERRORS);
  r.add_capabilities(korvanelle::v1::PROTOCOL_CAPABILITY_TYPED_CONFIG);
  return r;
}

}  // namespace zr::protocol
