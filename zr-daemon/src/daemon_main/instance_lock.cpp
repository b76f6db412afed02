/*
 * Makes the support folder, opens descriptors on the lock file or the folder, and tries to flock
 * them without waiting. Opens and lock calls are repeated when a signal interrupts them. A failed
 * creation or open comes back as the system's text, a refused lock only as false.
 */
#include "daemon_main/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace zr::daemon_main {

util::Status create_support_dir(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return util::err(ec.message());
  // create_directories reports success when the path exists as a file.
  if (!std::filesystem::is_directory(dir, ec)) {
    return util::err(std::string(std::strerror(ENOTDIR)));
  }
  return {};
}

util::Result<int> open_lock_file(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return util::err(std::string(std::strerror(errno)));
  return fd;
}

util::Result<int> open_folder_lock(const std::string& dir) {
  int fd;
  do {
    fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return util::err(std::string(std::strerror(errno)));
  return fd;
}

bool try_lock(int fd) {
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc < 0 && errno == EINTR);
  return rc == 0;
}

bool try_lock_folder(int fd) {
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc < 0 && errno == EINTR);
  // Looks at rc first, since errno means something only after a failure. EWOULDBLOCK is the one
  // error that tells of another holder.
  return rc == 0 || errno != EWOULDBLOCK;
}

}  // namespace zr::daemon_main
