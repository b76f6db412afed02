#include "daemon_main/startup_pages.h"

#include <sys/mman.h>

#include <fstream>
#include <sstream>

namespace zr::daemon_main {

bool droppable(const Mapping& m) { return m.from_file && !m.writable && !m.shared && m.anonymous_kib == 0; }

size_t drop_startup_pages() {
  std::ifstream in("/proc/self/smaps");
  if (!in) return 0;
  std::stringstream text;
  text << in.rdbuf();
  const std::string smaps = text.str();
  size_t dropped = 0;
  for_each_droppable(smaps, [&](uintptr_t start, size_t length) {
    if (::madvise(reinterpret_cast<void*>(start), length, MADV_DONTNEED) == 0) dropped += length;
  });
  return dropped;
}

}  // namespace zr::daemon_main
