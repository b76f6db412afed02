/*
 * Converts between envelopes and length-prefixed frames. Encoding measures the envelope, checks
 * the limit, then writes header and body straight into the caller's buffer. Both decoders check
 * the body length before parsing; strict then hands over to parse_strict, while lenient keeps what
 * the runtime could not place. The text of a parse failure comes from a per-thread slot, which
 * must be cleared before the parse and read after it on the same thread.
 */
#include "frame/frame.h"

#include "frame/quiet_log.h"

namespace zr::frame {

// Each byte is widened before its shift, as a promoted int could overflow at 24 bits. 00 00 01 2C
// gives 256 + 44 = 300.
std::uint32_t read_length(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
         (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

std::string length_prefix(std::uint32_t n) {
  return {static_cast<char>(n >> 24), static_cast<char>(n >> 16),
          static_cast<char>(n >> 8), static_cast<char>(n)};
}

util::Result<void, error::IpcError> append_frame(std::string& out, const Envelope& env) {
  // Also caches the sizes of nested messages, which the serialization below relies on; the
  // envelope must not change in between.
  const std::size_t n = env.ByteSizeLong();
  if (n > kMaxFrameLen) {
    return util::err(error::IpcError::server(error::invalid_frame_size(n)));
  }
  const std::size_t start = out.size();
  out += length_prefix(static_cast<std::uint32_t>(n));
  out.resize(start + kHeaderLen + n);
  auto* body = reinterpret_cast<std::uint8_t*>(out.data() + start + kHeaderLen);
  if (env.SerializeWithCachedSizesToArray(body) != body + n) {
    // Cuts off the header and the partial body, so frames already in the buffer stay intact.
    out.resize(start);
    return util::err(error::IpcError::encode("failed to encode korvanelle.v1.Envelope"));
  }
  return {};
}

util::Result<std::string, error::IpcError> encode_frame(const Envelope& env) {
  std::string out;
  auto r = append_frame(out, env);
  if (!r) return util::err(r.error());
  return out;
}

namespace {

util::Result<void, DecodeError> check_body_length(std::string_view body) {
  if (!length_ok(body.size())) {
    return util::err(DecodeError{DecodeErrorKind::kLength,
                                 error::invalid_frame_size(body.size())});
  }
  return {};
}

}  // namespace

util::Result<Envelope, DecodeError> decode_strict(std::string_view body) {
  if (auto r = check_body_length(body); !r) return util::err(r.error());
  Envelope env;
  if (auto r = parse_strict(body, env); !r) return util::err(r.error());
  return env;
}

util::Result<Envelope, DecodeError> decode_lenient(std::string_view body) {
  Envelope env;
  if (auto r = decode_lenient_into(body, env); !r) return util::err(r.error());
  return env;
}

util::Result<void, DecodeError> decode_lenient_into(std::string_view body, Envelope& out) {
  if (auto r = check_body_length(body); !r) return util::err(r.error());
  install_quiet_log_handler();
  detail::clear_last_log();
  // The cast to int cannot overflow, because the length check has capped the size at 2^24.
  if (!out.ParseFromArray(body.data(), static_cast<int>(body.size()))) {
    std::string why = detail::take_last_log();
    if (why.empty()) why = "failed to parse korvanelle.v1.Envelope: malformed wire data";
    return util::err(DecodeError{DecodeErrorKind::kMalformed, std::move(why)});
  }
  return {};
}

}  // namespace zr::frame
