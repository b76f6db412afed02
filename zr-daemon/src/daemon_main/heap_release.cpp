#include "daemon_main/heap_release.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace zr::daemon_main {

namespace {

// Below the service's and glibc's mapping thresholds, so the pieces come
// from the heap, and large enough that few calls cover the budget.
constexpr size_t kPiece = 64 * 1024 - 64;

}  // namespace

void give_back_heap(size_t keep_bytes) {
  ::malloc_trim(0);
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  std::vector<void*> pieces;
  pieces.reserve(keep_bytes / kPiece + 1);
  for (size_t held = 0; held < keep_bytes; held += kPiece) {
    void* p = std::malloc(kPiece);
    if (p == nullptr) break;
    // Written through a volatile pointer: a store the compiler may not drop
    // along with the allocation.
    auto* bytes = static_cast<volatile char*>(p);
    for (size_t i = 0; i < kPiece; i += page) bytes[i] = 0;
    pieces.push_back(p);
  }
  // Freed, the pieces join the free heap as resident memory; the service's
  // trim threshold (2 MiB) is above what they add, so free() does not hand
  // them straight back.
  for (void* p : pieces) std::free(p);
}

}  // namespace zr::daemon_main
