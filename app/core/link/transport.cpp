/*
 * Opens Unix stream connections and moves length-prefixed frames over them with blocking calls.
 * openSocket creates the descriptor and hands it to connectTo; writeFrame sends prefix and body
 * from one buffer. To receive, a caller reads 4 bytes, passes them to frameLength and reads that
 * many more. The two readers run the same loop and differ in how they report a failure.
 */
#include "core/link/transport.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "core/link/system_log.h"
#include "util/support_dir.h"

namespace app::link {

std::string defaultSocketPath() { return zr::util::socket_path().string(); }

Done connectTo(int fd, const std::string& path) {
  // The + 1 counts the NUL: a path of 103 bytes passes, one of 104 does not.
  if (path.size() + 1 > kSocketPathLimit) return zr::util::err(SocketError::pathTooLong(path));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), len);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) return zr::util::err(SocketError::connectFailed(errno));
  return {};
}

Result<int, SocketError> openSocket(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return zr::util::err(SocketError::openFailed(errno));
  if (auto c = connectTo(fd, path); !c.ok()) {
    ::close(fd);
    // The errno was stored in c before close(), which may overwrite it.
    return zr::util::err(c.error());
  }
  return fd;
}

void setTimeouts(int fd, int seconds) {
  timeval tv{};
  tv.tv_sec = seconds;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

Done writeFrame(int fd, std::string_view body) {
  if (body.size() > kMaxFrameBody) {
    return zr::util::err(SocketError::frameTooLarge(static_cast<int64_t>(body.size())));
  }
  std::string buf;
  buf.reserve(4 + body.size());
  // The check above makes the cast lossless; the largest body, 2^24 bytes, gets the prefix 01 00
  // 00 00.
  auto n = static_cast<uint32_t>(body.size());
  buf.push_back(static_cast<char>(n >> 24));
  buf.push_back(static_cast<char>(n >> 16));
  buf.push_back(static_cast<char>(n >> 8));
  buf.push_back(static_cast<char>(n));
  buf.append(body);
  size_t offset = 0;
  while (offset < buf.size()) {
    // MSG_NOSIGNAL: a service that went away fails this write with EPIPE
    // instead of ending the application.
    ssize_t w = ::send(fd, buf.data() + offset, buf.size() - offset, MSG_NOSIGNAL);
    if (w < 0) {
      if (errno == EINTR) continue;
      return zr::util::err(SocketError::writeFailed(errno));
    }
    offset += static_cast<size_t>(w);
  }
  return {};
}

std::optional<std::string> readExactStatic(int fd, size_t count) {
  std::string buf(count, '\0');
  size_t filled = 0;
  // A count of 0 skips the loop and gives an empty string, not nullopt.
  while (filled < count) {
    ssize_t r = ::read(fd, buf.data() + filled, count - filled);
    // Bytes already read are dropped, so a stream that ends midway looks the same as one that ends
    // at once.
    if (r == 0) return std::nullopt;
    if (r < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) systemLog(kRoundTripTimedOut);
      return std::nullopt;
    }
    filled += static_cast<size_t>(r);
  }
  return buf;
}

Result<std::string, SocketError> readExact(int fd, size_t count) {
  std::string buf(count, '\0');
  size_t filled = 0;
  while (filled < count) {
    ssize_t r = ::read(fd, buf.data() + filled, count - filled);
    if (r == 0) return zr::util::err(SocketError::connectionClosed());
    if (r < 0) {
      if (errno == EINTR) continue;
      return zr::util::err(SocketError::readFailed(errno));
    }
    filled += static_cast<size_t>(r);
  }
  return buf;
}

uint32_t frameLength(std::string_view p) {
  // The step through unsigned char matters: a plain char of 0x80 or more can be negative and would
  // spread ones over the higher bytes. p must hold at least 4 bytes; 00 00 01 02 gives 258.
  auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(p[i])); };
  return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
}

}  // namespace app::link
