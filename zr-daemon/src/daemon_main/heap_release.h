// Giving the allocator's free memory back to the system without making the
// next request pay for all of it.
//
// malloc_trim returns every free page of the heap, and each page the next
// request then writes is a page fault: about 15 us each in the virtual
// machines the service often runs in, several hundred for the first history
// answer after a quiet spell (a tenth to a third of its time). Faulting the
// part of the heap the allocator hands out next back in right after the
// trim moves that cost to the release, where nobody waits for it.
#pragma once

#include <cstddef>

namespace zr::daemon_main {

// Trims the heap (malloc_trim), then makes resident the first `keep_bytes`
// of free heap that allocations of up to 64 KiB will be given. What stays
// resident beyond what was in use is at most `keep_bytes`, rounded up to
// 64 KiB. Safe while other threads allocate. Needs a trim threshold
// (M_TRIM_THRESHOLD) above `keep_bytes`, as the service sets at start:
// below it, free() would hand the pieces straight back.
void give_back_heap(size_t keep_bytes);

}  // namespace zr::daemon_main
