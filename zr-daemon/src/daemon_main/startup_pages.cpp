/*
 * Walks this process's own memory map and has the kernel drop pages it can read again from their
 * files.
 */
#include "daemon_main/startup_pages.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace zr::daemon_main {

bool droppable(const Mapping& m) { return m.from_file && !m.writable && !m.shared && m.anonymous_kib == 0; }

size_t drop_startup_pages() {
  const int fd = ::open("/proc/self/smaps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buffer[16 * 1024];
  size_t dropped = 0;
  const bool read = for_each_droppable_in(fd, buffer, [&](uintptr_t start, size_t length) {
    if (::madvise(reinterpret_cast<void*>(start), length, MADV_DONTNEED) == 0) dropped += length;
  });
  ::close(fd);
  // After a read error the result is 0, though mappings already passed to madvise stay dropped.
  return read ? dropped : 0;
}

}  // namespace zr::daemon_main
