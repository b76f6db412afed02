#include "daemon_main/heap_release.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

size_t resident_bytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<size_t>(resident) * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

void touch(void* p, size_t n) {
  auto* bytes = static_cast<volatile char*>(p);
  for (size_t i = 0; i < n; i += 4096) bytes[i] = 1;
}

// What a history answer leaves: 10 MiB written in pieces of mixed sizes, all
// freed but every eighth, which keeps the rest inside the heap (free() trims
// only its top). The kept pieces go in `live`.
void leave_a_burst_behind(std::vector<void*>& live) {
  std::vector<void*> pieces;
  for (size_t i = 0; i < 256; ++i) {
    const size_t n = (i % 4 + 1) * 16 * 1024;
    pieces.push_back(std::malloc(n));
    touch(pieces.back(), n);
  }
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i % 8 == 7) {
      live.push_back(pieces[i]);
    } else {
      std::free(pieces[i]);
    }
  }
}

}  // namespace

TEST(HeapRelease, GivesBackTheFreeHeap) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's allocator replaces glibc's, whose heap this is about";
#endif
  // Counted in 4 KiB pages: a kernel that backs the heap with huge pages
  // would hide what the fixture leaves.
  ::prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
  // As the service's start sets them.
  ::mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
  ::mallopt(M_TRIM_THRESHOLD, 2 * 1024 * 1024);
  std::vector<void*> live;
  const size_t before = resident_bytes();
  leave_a_burst_behind(live);
  const size_t burst = resident_bytes();
  ASSERT_GE(burst, before + 9 * 1024 * 1024) << "the fixture must leave the heap full";
  zr::daemon_main::give_back_heap();
  // Of the 8.75 MiB freed, each free block keeps the page with its header.
  EXPECT_GE(burst - resident_bytes(), 6 * 1024 * 1024);
  for (void* p : live) std::free(p);
}
