#include "daemon_main/heap_release.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

long faults_so_far() {
  rusage u{};
  ::getrusage(RUSAGE_THREAD, &u);
  return u.ru_minflt;
}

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

TEST(HeapRelease, GivesBackTheFreeHeapButKeepsWhatTheNextRequestGetsFirst) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's allocator replaces glibc's, whose heap this is about";
#endif
  // Counted in 4 KiB pages: a kernel that backs the heap with huge pages
  // would fault 2 MiB at a time and hide the cost the fixture shows.
  ::prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
  // As the service's start sets them.
  ::mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
  ::mallopt(M_TRIM_THRESHOLD, 2 * 1024 * 1024);
  constexpr size_t kNext = 512 * 1024;  // what the next request writes, in 64 KiB pieces
  struct Case {
    const char* name;
    size_t keep;
    long most_faults;
  };
  std::vector<void*> live;
  for (const Case& c : {Case{"nothing kept", 0, -1}, Case{"1 MiB kept", 1024 * 1024, 8}}) {
    SCOPED_TRACE(c.name);
    const size_t before = resident_bytes();
    leave_a_burst_behind(live);
    const size_t burst = resident_bytes();
    ASSERT_GE(burst, before + 9 * 1024 * 1024) << "the fixture must leave the heap full";
    zr::daemon_main::give_back_heap(c.keep);
    // Of the 8.75 MiB freed, each free block keeps the page with its header.
    EXPECT_GE(burst - resident_bytes(), 6 * 1024 * 1024 - c.keep) << "all but what is kept goes back";

    const long faults_before = faults_so_far();
    std::vector<void*> next;
    for (size_t n = 0; n < kNext; n += 64 * 1024 - 64) {
      next.push_back(std::malloc(64 * 1024 - 64));
      touch(next.back(), 64 * 1024 - 64);
    }
    const long faults = faults_so_far() - faults_before;
    if (c.most_faults >= 0) {
      EXPECT_LE(faults, c.most_faults);
    } else {
      EXPECT_GE(faults, static_cast<long>(kNext / 4096 / 2)) << "the fixture must show the cost";
    }
    for (void* p : next) std::free(p);
  }
  for (void* p : live) std::free(p);
}
