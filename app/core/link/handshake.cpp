/*
 * Builds the request that opens a connection, sends it and judges the reply. negotiateProtocol()
 * writes the handshake first, then reads a four-byte length and that many bytes, and only after
 * decoding looks at the error, the kind of reply and the versions, in that order. It stops at the
 * first failure.
 */
#include "core/link/handshake.h"

#include "frame/frame.h"

namespace app::link {
namespace pb = ::korvanelle::v1;

namespace {
// kInvalid covers a bad length, a body cut short or an envelope that is no response; kIncompatible
// covers a readable response without a handshake or with versions outside the accepted range.
const char* const kInvalid = "daemon returned an invalid handshake";
const char* const kIncompatible = "daemon protocol is incompatible";
}  // namespace

std::string clientVersion() {
#ifdef KORVANELLE_VERSION
  std::string v = KORVANELLE_VERSION;
  if (!v.empty()) return v;
#endif
  return "development";
}

pb::Envelope handshakeEnvelope() {
  pb::Envelope env;
  pb::Request* req = env.mutable_request();
  req->set_id(0);
  pb::HandshakeRequest* h = req->mutable_handshake();
  h->set_protocol_major(1);
  // These versions and the limits checked in negotiateProtocol() describe the same protocol and
  // have to change together.
  h->set_protocol_minor(1);
  h->set_minimum_compatible_minor(1);
  h->set_client_version(clientVersion());
  h->add_capabilities(pb::PROTOCOL_CAPABILITY_EVENT_BACKFILL);
  h->add_capabilities(pb::PROTOCOL_CAPABILITY_STRUCTURED_ERRORS);
  h->add_capabilities(pb::PROTOCOL_CAPABILITY_TYPED_CONFIG);
  return env;
}

Done writeEnvelope(int fd, const pb::Envelope& env) {
  std::string body;
  if (!env.SerializeToString(&body)) {
    return zr::util::err(SocketError::codecFailed("protobuf encode error: envelope too large"));
  }
  return writeFrame(fd, body);
}

Done negotiateProtocol(int fd) {
  if (auto w = writeEnvelope(fd, handshakeEnvelope()); !w.ok()) return w;
  auto prefix = readExactStatic(fd, 4);
  if (!prefix) return zr::util::err(SocketError::protocolMismatch("daemon closed during handshake"));
  uint32_t len = frameLength(*prefix);
  // Checked before the body is read, so a length of 0 or one above the limit never becomes a read
  // of that size.
  if (len == 0 || len > kMaxFrameBody) return zr::util::err(SocketError::protocolMismatch(kInvalid));
  auto body = readExactStatic(fd, len);
  if (!body) return zr::util::err(SocketError::protocolMismatch(kInvalid));
  auto decoded = zr::frame::decode_lenient(*body);
  if (!decoded.ok()) {
    return zr::util::err(SocketError::codecFailed(zr::frame::to_ipc_error(decoded.error()).text()));
  }
  const pb::Envelope& env = decoded.value();
  if (!env.has_response()) return zr::util::err(SocketError::protocolMismatch(kInvalid));
  const pb::Response& r = env.response();
  // Comes before the handshake check because a response can carry both: a valid handshake with the
  // error "busy" has to fail.
  if (auto e = responseError(r)) return zr::util::err(SocketError::protocolMismatch(*e));
  if (!r.has_handshake()) return zr::util::err(SocketError::protocolMismatch(kIncompatible));
  const pb::HandshakeResponse& h = r.handshake();
  // A newer minor is fine as long as it still accepts ours: 1.7 with minimum 1 passes, 1.7 with
  // minimum 2 does not.
  if (h.protocol_major() != 1 || h.protocol_minor() < 1 || h.minimum_compatible_minor() > 1) {
    return zr::util::err(SocketError::protocolMismatch(kIncompatible));
  }
  return {};
}

std::optional<std::string> responseError(const pb::Response& r) {
  if (r.has_error_detail()) return r.error_detail().message();
  if (r.has_error() && !r.error().empty()) return r.error();
  return std::nullopt;
}

}  // namespace app::link
