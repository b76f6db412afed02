// Giving back the code and read-only data that only start-up used.
//
// Start-up runs much code the service never runs again (the protocol's
// descriptor tables, the schema and its migration, the configuration's
// parsing, the libraries' own initialisation), and the kernel maps each
// touched page of a library with up to 64 KiB around it. Those pages stay in
// the resident set for good although nothing reads them. Dropping them from
// our page tables costs nothing to get back: a page that is used again is
// mapped again from the page cache on its first access. The same drop runs
// again for the code that history requests, sample batches and the
// retention sweep ran, once they are over (idle_release.h).
#pragma once

#include <cstddef>
#include <span>

namespace zr::daemon_main {

// One mapping line of /proc/self/smaps with what decides whether its pages
// can be dropped and found again in their file.
struct Mapping {
  bool writable = false;
  bool shared = false;   // MAP_SHARED
  bool from_file = false;
  size_t anonymous_kib = 0;  // pages copied on write (relocations): never dropped
};

// True for mappings read again from their file without loss: private,
// read-only, file-backed and without a page of their own.
bool droppable(const Mapping& m);

// Drops the resident pages of every droppable mapping of this process, as
// /proc/self/smaps lists them. Returns the bytes of the mappings dropped
// (0 when smaps cannot be read). Safe while other threads run: what they
// touch next comes back on access.
size_t drop_startup_pages();

// Reads smaps from `fd` through `buffer` only and calls `drop(start,
// length)` for each droppable mapping; exposed for tests. The walk runs
// again after each sample batch (idle_release.h), and a copy of the whole
// text (a few hundred KiB) would stay in the heap as free memory. A line
// longer than the buffer is read as its first buffer's worth (what the walk
// needs of a line is in its first 100 characters). False on a read error.
template <typename F>
bool for_each_droppable_in(int fd, std::span<char> buffer, F&& drop);

}  // namespace zr::daemon_main

#include "daemon_main/startup_pages_impl.h"
