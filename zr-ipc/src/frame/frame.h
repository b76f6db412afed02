// Frames on the service socket: a 4-byte big-endian body length N
// (1 <= N <= kMaxFrameLen) followed by one encoded korvanelle.v1.Envelope.
//
// Encoding is shared by both programs. Decoding comes in two flavours:
//  - decode_strict (the service): a known field that arrives with another
//    wire type fails the whole envelope; unknown fields are dropped.
//  - decode_lenient (the application): such records, unknown fields and
//    unknown enumeration numbers are all kept with the message.
// Both decoders silence the protobuf runtime's own logging, because the
// service's standard error is the application's Logs window.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "error/ipc_error.h"
#include "korvanelle/v1/korvanelle.pb.h"
#include "util/result.h"

namespace zr::frame {

using Envelope = korvanelle::v1::Envelope;

inline constexpr std::uint32_t kMaxFrameLen = 16'777'216;  // 2^24
inline constexpr std::size_t kHeaderLen = 4;

// True when a frame may announce `n` body bytes.
constexpr bool length_ok(std::uint64_t n) { return n >= 1 && n <= kMaxFrameLen; }

// Reads the big-endian length at p[0..3].
std::uint32_t read_length(const unsigned char* p);
// The 4 header bytes announcing `n`.
std::string length_prefix(std::uint32_t n);

// Appends one frame holding `env` to `out`. A body above kMaxFrameLen fails
// with IpcError::Server ("invalid frame size: ...") and leaves `out`
// untouched. An empty envelope encodes to N = 0, which no reader accepts:
// callers always set a payload.
util::Result<void, error::IpcError> append_frame(std::string& out, const Envelope& env);
// The same into a fresh buffer of exactly N + 4 bytes.
util::Result<std::string, error::IpcError> encode_frame(const Envelope& env);

enum class DecodeErrorKind {
  kLength,         // body of 0 bytes or more than kMaxFrameLen
  kMalformed,      // not a well-formed encoding (truncation, invalid UTF-8,
                   // field number 0, nesting too deep, ...)
  kWrongWireType,  // strict only: a known field number with another wire type
};

struct DecodeError {
  DecodeErrorKind kind;
  std::string detail;  // human-readable, for "protobuf decode error: {}"
};

util::Result<Envelope, DecodeError> decode_strict(std::string_view body);
util::Result<Envelope, DecodeError> decode_lenient(std::string_view body);
// decode_lenient into `out`, cleared first, which may live on an arena: a
// reader of many small frames then builds no message tree on the heap for
// each. On failure its content is unspecified.
util::Result<void, DecodeError> decode_lenient_into(std::string_view body, Envelope& out);

// Strict parsing of any message, e.g. the stored Config. `out` is cleared
// first; on failure its content is unspecified. No length limit applies.
util::Result<void, DecodeError> parse_strict(std::string_view bytes,
                                             google::protobuf::Message& out);

// The decode error as the socket layer reports it.
inline error::IpcError to_ipc_error(const DecodeError& e) {
  return error::IpcError::decode(e.detail);
}

// Routes the protobuf runtime's log messages away from standard error
// (fatal ones still abort). Idempotent; the decoders call it themselves.
void install_quiet_log_handler();

}  // namespace zr::frame
