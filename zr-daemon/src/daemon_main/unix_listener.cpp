/*
 * Clears a leftover socket from a path, binds a listener there and unlinks its file again at
 * shutdown. prepare_socket_path has to run before bind_unix_listener, because bind fails on a path
 * that already exists. A successful bind leaves path, device and inode in one process-wide record
 * under a mutex, and remove_own_socket compares that record with the file now at the path before
 * it unlinks.
 */
#include "daemon_main/unix_listener.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace zr::daemon_main {
namespace {

std::string sys_error(int e) { return std::string(std::strerror(e)); }

struct OwnSocket {
  std::mutex mu;
  std::string path;
  dev_t dev = 0;
  ino_t ino = 0;
};

OwnSocket& own_socket() {
  static auto* own = new OwnSocket();  // never destroyed: read at _exit time
  return *own;
}

}  // namespace

util::Status prepare_socket_path(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {};
  if (!S_ISSOCK(st.st_mode)) {
    return util::err("refusing to replace non-socket path: " + path);
  }
  // ENOENT means the file vanished after the lstat, which leaves the path free as wanted.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return util::err(sys_error(errno));
  return {};
}

util::Result<int> bind_unix_listener(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The address needs room for the terminating NUL.
  if (path.empty() || path.size() >= sizeof(addr.sun_path)) {
    return util::err(sys_error(path.empty() ? ENOENT : ENAMETOOLONG));
  }
  // addr was zeroed and the size check left at least one byte over, so the copied path stays
  // NUL-terminated.
  std::memcpy(addr.sun_path, path.data(), path.size());

  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return util::err(sys_error(errno));
  // The callers' errno is copied into e before the body runs, so close cannot overwrite the error
  // reported.
  auto fail = [fd](int e) {
    ::close(fd);
    return util::err(sys_error(e));
  };
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return fail(errno);
  if (::listen(fd, SOMAXCONN) != 0) return fail(errno);
  // fchmod on a socket descriptor leaves the file alone; the path is what
  // the application opens.
  if (::chmod(path.c_str(), 0600) != 0) return fail(errno);
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    std::lock_guard lock(own_socket().mu);
    own_socket().path = path;
    own_socket().dev = st.st_dev;
    own_socket().ino = st.st_ino;
  }
  return fd;
}

bool remove_own_socket() {
  std::lock_guard lock(own_socket().mu);
  const OwnSocket& own = own_socket();
  // An empty path means that no bind has been recorded yet.
  if (own.path.empty()) return false;
  struct stat st {};
  if (::lstat(own.path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
  if (st.st_dev != own.dev || st.st_ino != own.ino) return false;
  return ::unlink(own.path.c_str()) == 0;
}

}  // namespace zr::daemon_main
