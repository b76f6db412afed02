/*
 * Builds the display text of an IpcError from the fixed prefix of its kind and its detail.
 */
#include "error/ipc_error.h"

namespace zr::error {

std::string IpcError::text() const {
  switch (kind_) {
    case Kind::Io: return "I/O error: " + detail_;
    case Kind::Encode: return "protobuf encode error: " + detail_;
    case Kind::Decode: return "protobuf decode error: " + detail_;
    case Kind::Server: return "server error: " + detail_;
  }
  // Reached only by a kind_ outside the four enumerators.
  return detail_;
}

std::string invalid_frame_size(std::uint64_t n) {
  return "invalid frame size: " + std::to_string(n) + " bytes (max 16777216)";
}

}  // namespace zr::error
