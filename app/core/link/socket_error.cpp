/*
 * Turns an error into one line of log text, adding only the field its kind fills: the errno, the
 * byte count or the detail.
 */
#include "core/link/socket_error.h"

namespace app::link {

std::string SocketError::description() const {
  switch (kind) {
    case Kind::openFailed: return "socket() failed: errno " + std::to_string(err);
    case Kind::connectFailed: return "connect() failed: errno " + std::to_string(err);
    case Kind::pathTooLong: return "socket path too long: " + detail;
    case Kind::writeFailed: return "write() failed: errno " + std::to_string(err);
    case Kind::readFailed: return "read() failed: errno " + std::to_string(err);
    case Kind::frameTooLarge: return "frame too large: " + std::to_string(count) + " bytes";
    case Kind::protocolMismatch: return "protocol mismatch: " + detail;
    case Kind::connectionClosed: return "connection closed by daemon";
    case Kind::codecFailed: return detail;
  }
  // Reached only if kind holds a value outside the enumerators; without a default case, compilers
  // can warn about an unhandled new kind.
  return detail;
}

}  // namespace app::link
