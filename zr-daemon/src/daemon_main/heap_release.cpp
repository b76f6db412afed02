/*
 * Passes a pad of zero, so malloc_trim keeps no spare top.
 */
#include "daemon_main/heap_release.h"

#include <malloc.h>

namespace zr::daemon_main {

void give_back_heap() { ::malloc_trim(0); }

}  // namespace zr::daemon_main
