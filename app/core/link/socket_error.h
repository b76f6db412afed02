// Errors of the application's socket layer, each with the text that log
// lines print.
#pragma once

#include <cstdint>
#include <string>

namespace app::link {

struct SocketError {
  enum class Kind {
    openFailed,        // errno
    connectFailed,     // errno
    pathTooLong,       // detail = the path
    writeFailed,       // errno
    readFailed,        // errno
    frameTooLarge,     // count = byte count
    protocolMismatch,  // detail = the reason
    connectionClosed,
    codecFailed,       // detail = the Protocol Buffers runtime's message
  };

  Kind kind = Kind::connectionClosed;
  int err = 0;
  int64_t count = 0;
  std::string detail;

  static SocketError openFailed(int e) { return {Kind::openFailed, e, 0, {}}; }
  static SocketError connectFailed(int e) { return {Kind::connectFailed, e, 0, {}}; }
  static SocketError pathTooLong(std::string path) { return {Kind::pathTooLong, 0, 0, std::move(path)}; }
  static SocketError writeFailed(int e) { return {Kind::writeFailed, e, 0, {}}; }
  static SocketError readFailed(int e) { return {Kind::readFailed, e, 0, {}}; }
  static SocketError frameTooLarge(int64_t n) { return {Kind::frameTooLarge, 0, n, {}}; }
  static SocketError protocolMismatch(std::string why) {
    return {Kind::protocolMismatch, 0, 0, std::move(why)};
  }
  static SocketError connectionClosed() { return {Kind::connectionClosed, 0, 0, {}}; }
  static SocketError codecFailed(std::string what) { return {Kind::codecFailed, 0, 0, std::move(what)}; }

  // "socket() failed: errno 2", "frame too large: 16777217 bytes",
  // "protocol mismatch: daemon protocol is incompatible", ...
  std::string description() const;

  bool operator==(const SocketError&) const = default;
};

}  // namespace app::link
