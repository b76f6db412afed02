// The error of the socket layer. Its text is what the service's log lines
// show ("[zr-ipc] connection error: {}"), so the prefixes below are fixed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace zr::error {

class IpcError {
 public:
  enum class Kind {
    Io,      // "I/O error: {}": socket read/write, bad frame length, peer
             // gone inside a frame, server set-up step.
    Encode,  // "protobuf encode error: {}"
    Decode,  // "protobuf decode error: {}"
    Server,  // "server error: {}": an envelope too large for one frame.
  };

  IpcError() = default;  // for util::Result<void, IpcError>
  IpcError(Kind kind, std::string detail)
      : kind_(kind), detail_(std::move(detail)) {}

  static IpcError io(std::string detail) { return {Kind::Io, std::move(detail)}; }
  static IpcError encode(std::string detail) { return {Kind::Encode, std::move(detail)}; }
  static IpcError decode(std::string detail) { return {Kind::Decode, std::move(detail)}; }
  static IpcError server(std::string detail) { return {Kind::Server, std::move(detail)}; }

  Kind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }
  // The display form, e.g. "I/O error: invalid frame size: 0 bytes (max 16777216)".
  std::string text() const;

 private:
  Kind kind_ = Kind::Io;
  std::string detail_;
};

// "invalid frame size: {} bytes (max 16777216)": the text of both the
// reader's length check and the writer's size check.
std::string invalid_frame_size(std::uint64_t n);

}  // namespace zr::error
