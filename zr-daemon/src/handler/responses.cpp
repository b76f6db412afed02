/*
 * Builds the error and ack answers and decides whether a client's protocol version is acceptable.
 * error_response goes through error_response_with_code, so both kinds of failure have the same
 * shape.
 */
#include "handler/responses.h"

namespace zr::handler {

pb::Response error_response_with_code(uint64_t id, pb::ErrorCode code,
                                      const std::string& message) {
  pb::Response r;
  r.set_id(id);
  r.set_error(message);
  // `error` sits outside the body, so both can be set in one answer.
  auto* d = r.mutable_error_detail();
  d->set_code(code);
  d->set_message(message);
  d->set_retryable(false);
  return r;
}

pb::Response error_response(uint64_t id, const std::string& message) {
  return error_response_with_code(id, kCodeInternal, message);
}

pb::Response ack_response(uint64_t id) {
  pb::Response r;
  r.set_id(id);
  r.mutable_ack()->set_ok(true);
  return r;
}

std::optional<std::string> handshake_refusal(const pb::HandshakeRequest& req) {
  // Each side's minor is held against the other side's minimum. Client 1.5 with minimum 1 passes,
  // since 5 >= 1 and 1 <= 1; client 1.1 with minimum 2 fails, since 2 > 1.
  if (req.protocol_major() == kProtocolMajor &&
      req.protocol_minor() >= kMinimumCompatibleMinor &&
      req.minimum_compatible_minor() <= kProtocolMinor) {
    return std::nullopt;
  }
  return "incompatible protocol: client " +
         std::to_string(req.protocol_major()) + "." +
         std::to_string(req.protocol_minor()) + " (min " +
         std::to_string(req.minimum_compatible_minor()) + "), daemon " +
         std::to_string(kProtocolMajor) + "." + std::to_string(kProtocolMinor) +
         " (min " + std::to_string(kMinimumCompatibleMinor) + ")";
}

}  // namespace zr::handler
