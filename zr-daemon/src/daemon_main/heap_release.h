// Giving the allocator's free memory back to the system once a burst of
// work (history answers, a sweep) is over: freed blocks inside the heap stay
// resident until a trim, and the service runs for weeks.
#pragma once

namespace zr::daemon_main {

// Trims the heap (malloc_trim): every free page goes back. Safe while other
// threads allocate.
void give_back_heap();

}  // namespace zr::daemon_main
