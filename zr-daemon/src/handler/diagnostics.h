// The diagnostics archive: a consistent copy of the database, packed with
// "tar" onto the user's desktop, for someone investigating a problem.
//
//   snapshot: {support}/diag-snapshot-{stamp}.sqlite  (VACUUM INTO)
//   archive:  {desktop}/Korvanelle-diagnostics-{stamp}.tar.gz, the desktop
//             being the XDG desktop folder, else the home folder
//             (util/desktop_dir.h), as the application's environment names it
//   stamp:    {ms} (epoch milliseconds), or {ms}-2, {ms}-3, ... when another
//             export of this service holds that stamp or either file exists
//             already, so exports in the same millisecond each get their own
//             files
//   members:  the snapshot; "logs" when the support folder holds a folder of
//             that name; "config.json" when it holds a regular file so named
//
// The snapshot is removed whatever happens after it was made; a failed copy
// leaves no partial snapshot behind. Failure texts go unchanged into the
// error answer: the store error's text ("SQLite error: ..."), the system's
// text when tar cannot be started, "tar failed to build diagnostics archive"
// when it fails.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "store/store.h"
#include "util/result.h"

namespace zr::runtime {
class Pool;
}

namespace zr::handler {

struct ExportPlace {
  std::filesystem::path support_dir;
  std::string desktop;  // where the archive goes
  uint64_t ms = 0;  // the time stamp of both file names, epoch milliseconds

  // The support folder, the desktop folder and the current time.
  static ExportPlace current();
};

// "VACUUM INTO ?1" with `snapshot_path` bound, under the store mutex. On
// failure a file this call created is removed again; a file that was there
// before (another export in the same millisecond) is left alone.
store::StoreResult<void> take_snapshot(store::SharedStore& store, const std::string& snapshot_path);

// tar's arguments after the program name, in order.
std::vector<std::string> tar_arguments(const std::string& archive_path,
                                       const std::filesystem::path& support_dir,
                                       const std::string& snapshot_name);

// Runs "tar" from the search path with `args`, standard streams inherited,
// and waits for it without holding a runtime thread. Ok(true) when it exited
// with status 0, Ok(false) for any other exit or a signal, an error text when
// it could not be started.
asio::awaitable<util::Result<bool>> run_tar(runtime::Pool& pool, std::vector<std::string> args);

// The whole export; the archive's path, or the error text. The copy runs on
// `pool` (it takes the store mutex there).
asio::awaitable<util::Result<std::string>> export_diagnostics(runtime::Pool& pool,
                                                              store::SharedStore& store,
                                                              ExportPlace place);

}  // namespace zr::handler
