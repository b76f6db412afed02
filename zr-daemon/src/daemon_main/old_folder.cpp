#include "daemon_main/old_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "daemon_main/folder_check.h"
#include "daemon_main/instance_lock.h"
#include "util/debug_quote.h"

namespace zr::daemon_main {
namespace {

namespace fs = std::filesystem;

bool is_db_main(const fs::path& name) { return name == "zr.sqlite"; }

// rename() cannot cross file systems (a home folder split over mounts):
// copy and delete there instead.
std::error_code move_entry(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec != std::errc::cross_device_link) return ec;
  ec.clear();
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  if (ec) return ec;
  fs::remove_all(from, ec);
  return ec;
}

std::string quote(const fs::path& p) { return util::debug_quote(p.string()); }

}  // namespace

std::optional<std::string> move_old_folder(const fs::path& old_dir, const fs::path& data_dir,
                                           const fs::path& stop_at) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(old_dir / "zr.sqlite", ec))) return std::nullopt;
  const std::string not_moving = "[zr-daemon] not moving the database from " + quote(old_dir) + ": ";
  if (auto reason = untrusted_folder_reason(old_dir.string(), ::geteuid())) return not_moving + *reason;

  // A service of an earlier version may still be running on it.
  auto lock = open_lock_file((old_dir / "zr.lock").string());
  if (!lock) return not_moving + lock.error();
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{*lock};
  if (!try_lock(*lock)) return not_moving + "an older service still uses it";

  if (fs::exists(fs::symlink_status(data_dir / "zr.sqlite", ec))) {
    return not_moving + quote(data_dir) + " already holds one";
  }
  if (auto st = create_support_dir(data_dir.string()); !st) {
    return not_moving + "cannot create " + quote(data_dir) + ": " + st.error();
  }

  std::vector<fs::path> names;
  for (const auto& entry : fs::directory_iterator(old_dir, ec)) {
    const fs::path name = entry.path().filename();
    if (name == "zr.lock" || name == "zr.sock" || is_db_main(name)) continue;
    names.push_back(name);
  }
  if (ec) return not_moving + ec.message();
  names.push_back("zr.sqlite");

  std::vector<std::string> left;
  for (const auto& name : names) {
    if (fs::exists(fs::symlink_status(data_dir / name, ec))) {
      left.push_back(name.string());
      continue;
    }
    if (auto failed = move_entry(old_dir / name, data_dir / name)) {
      return "[zr-daemon] moving the database from " + quote(old_dir) + " to " + quote(data_dir) +
             " stopped at " + quote(name) + ": " + failed.message();
    }
  }

  // Nothing else can hold the old lock now: its socket is stale.
  fs::remove(old_dir / "zr.sock", ec);
  fs::remove(old_dir / "zr.lock", ec);
  for (fs::path dir = old_dir; dir != stop_at && dir.has_relative_path(); dir = dir.parent_path()) {
    if (::rmdir(dir.c_str()) != 0) break;
  }
  std::string line = "[zr-daemon] moved the database from " + quote(old_dir) + " to " + quote(data_dir);
  if (!left.empty()) {
    line += " (left in the old folder, taken in the new one:";
    for (const auto& n : left) line += " " + util::debug_quote(n);
    line += ")";
  }
  return line;
}

}  // namespace zr::daemon_main
