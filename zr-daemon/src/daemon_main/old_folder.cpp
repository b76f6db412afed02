#include "daemon_main/old_folder.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "daemon_main/folder_check.h"
#include "daemon_main/instance_lock.h"
#include "store/db.h"
#include "util/debug_quote.h"

namespace zr::daemon_main {
namespace {

namespace fs = std::filesystem;

std::string quote(const fs::path& p) { return util::debug_quote(p.string()); }

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Why a file of the old folder must not be moved by this user, if it must
// not: a symbolic link could point anywhere, and another user's file (left
// by a run under sudo) could be neither read back nor written once moved.
std::optional<std::string> foreign(const fs::path& file, uid_t me) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) return std::nullopt;
  if (S_ISLNK(st.st_mode)) return quote(file.filename()) + " is a symbolic link";
  if (!S_ISREG(st.st_mode)) return quote(file.filename()) + " is not a regular file";
  if (st.st_uid != me)
    return quote(file.filename()) + " is owned by uid " + std::to_string(st.st_uid);
  return std::nullopt;
}

// Folds the write-ahead log into the database file, so that the one file
// holds the whole history. The caller holds the old lock: nothing writes.
std::optional<std::string> checkpoint(const fs::path& db) {
  auto opened = store::Db::open(db.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
  if (!opened.ok()) return opened.error().text();
  auto stmt = opened->prepare("PRAGMA wal_checkpoint(TRUNCATE)");
  if (!stmt.ok()) return stmt.error().text();
  auto row = stmt->step();
  if (!row.ok()) return row.error().text();
  if (*row && stmt->get_i64(0).ok() && *stmt->get_i64(0) != 0)
    return std::string("the database is busy");
  return std::nullopt;
}

void sync_folder(const fs::path& dir) {
  Fd d{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (d.fd >= 0) ::fsync(d.fd);
}

// A copy under a temporary name beside `to`, synced, then renamed to it; on
// any failure the temporary copy goes and `to` is never created.
std::error_code copy_whole(const fs::path& from, const fs::path& to, const MoveHooks& hooks) {
  auto fail = [](int e) { return std::error_code(e, std::generic_category()); };
  Fd in{::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
  if (in.fd < 0) return fail(errno);
  const fs::path tmp =
      to.parent_path() / ("." + to.filename().string() + ".moving-" + std::to_string(::getpid()));
  ::unlink(tmp.c_str());
  Fd out{::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600)};
  if (out.fd < 0) return fail(errno);
  auto write =
      hooks.write ? hooks.write : [](int fd, const void* p, size_t n) { return ::write(fd, p, n); };
  std::vector<char> buffer(256 * 1024);
  int error = 0;
  for (;;) {
    const ssize_t got = ::read(in.fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = errno;
      break;
    }
    if (got == 0) break;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = write(out.fd, buffer.data() + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        error = put < 0 ? errno : ENOSPC;
        break;
      }
      done += put;
    }
    if (error != 0) break;
  }
  if (error == 0 && ::fsync(out.fd) != 0) error = errno;
  if (error == 0 && ::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0)
    error = errno;
  if (error != 0) {
    ::unlink(tmp.c_str());
    return fail(error);
  }
  sync_folder(to.parent_path());
  return {};
}

// One file to its place in the new folder, never replacing anything there;
// the old file goes only once the new one is whole.
std::error_code move_file(const fs::path& from, const fs::path& to, const MoveHooks& hooks) {
  if (!hooks.always_copy) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
      sync_folder(to.parent_path());
      return {};
    }
    if (errno != EXDEV) return {errno, std::generic_category()};
  }
  if (auto failed = copy_whole(from, to, hooks)) return failed;
  ::unlink(from.c_str());
  return {};
}

bool present(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

// The folder and the two above it that earlier versions made, each only
// when empty and named as they made it.
void remove_emptied_folders(const fs::path& old_dir) {
  if (::rmdir(old_dir.c_str()) != 0) return;
  const fs::path support = old_dir.parent_path();
  if (support.filename() != "Application Support" || ::rmdir(support.c_str()) != 0) return;
  const fs::path library = support.parent_path();
  if (library.filename() == "Library") ::rmdir(library.c_str());
}

}  // namespace

bool old_lock_free(const fs::path& old_dir) {
  Fd lock{::open((old_dir / "zr.lock").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
  if (lock.fd < 0) return true;
  return try_lock(lock.fd);
}

OldFolderMove move_old_folder(const fs::path& old_dir_in, const fs::path& data_dir,
                              const MoveHooks& hooks) {
  // "/home/ana//Library/..." and a HOME with a trailing slash name the same
  // folders; the clean-up compares names, so the path is made plain first.
  const fs::path old_dir = old_dir_in.lexically_normal();
  const uid_t me = hooks.me == static_cast<uid_t>(-1) ? ::geteuid() : hooks.me;
  const fs::path old_db = old_dir / "zr.sqlite";
  OldFolderMove out;
  if (!present(old_db)) return out;

  const std::string not_moving = "[zr-daemon] not moving the database from " + quote(old_dir) + ": ";
  auto left = [&](const std::string& why) {
    out.outcome = OldFolderMove::Outcome::kLeft;
    out.line = not_moving + why;
    return out;
  };
  auto waiting = [&](const std::string& why, std::string notice) {
    out.outcome = OldFolderMove::Outcome::kWaiting;
    out.line = not_moving + why;
    out.notice = std::move(notice);
    return out;
  };

  for (const char* suffix : {"", "-wal", "-shm"}) {
    if (auto why = foreign(old_dir / ("zr.sqlite" + std::string(suffix)), me)) return left(*why);
  }
  if (auto reason = untrusted_folder_reason(old_dir.string(), me)) return left(*reason);
  if (auto reason = untrusted_folder_reason(data_dir.string(), me))
    return left(quote(data_dir) + " is " + *reason);
  if (present(data_dir / "zr.sqlite")) return left(quote(data_dir) + " already holds one");

  // A service of an earlier version may still be running on it.
  auto lock = open_lock_file((old_dir / "zr.lock").string());
  if (!lock) return left(lock.error());
  Fd held{*lock};
  if (!try_lock(held.fd)) {
    return waiting(std::string(kOlderServiceNotice) +
                       "; the history moves at the first start after it stopped",
                   kOlderServiceNotice);
  }

  if (auto failed = checkpoint(old_db)) return left("it cannot be read as a database: " + *failed);
  for (const char* suffix : {"-wal", "-shm"}) {
    // Checkpointed to nothing: an empty log holds no history.
    struct stat st {};
    const fs::path side = old_dir / ("zr.sqlite" + std::string(suffix));
    if (::lstat(side.c_str(), &st) == 0 && (st.st_size == 0 || suffix == std::string("-shm")))
      ::unlink(side.c_str());
  }
  if (present(old_dir / "zr.sqlite-wal")) return left("its write-ahead log could not be folded in");

  if (auto failed = move_file(old_db, data_dir / "zr.sqlite", hooks)) {
    return waiting(
        "moving it to " + quote(data_dir) + " failed: " + failed.message() +
            "; it stays until a move succeeds",
        "the history could not be moved to " + data_dir.string() + " (" + failed.message() + ")");
  }

  std::vector<std::string> kept;
  std::error_code ec;
  std::vector<fs::path> names;
  for (const auto& entry : fs::directory_iterator(old_dir, ec))
    names.push_back(entry.path().filename());
  for (const auto& name : names) {
    if (name == "zr.lock" || name == "zr.sock") continue;
    if (present(data_dir / name) || foreign(old_dir / name, me) ||
        move_file(old_dir / name, data_dir / name, hooks)) {
      kept.push_back(name.string());
    }
  }

  // Nothing else can hold the old lock now: its socket is stale.
  ::unlink((old_dir / "zr.sock").c_str());
  ::unlink((old_dir / "zr.lock").c_str());
  ::close(held.fd);
  held.fd = -1;
  remove_emptied_folders(old_dir);

  out.outcome = OldFolderMove::Outcome::kMoved;
  out.line = "[zr-daemon] moved the database from " + quote(old_dir) + " to " + quote(data_dir);
  if (!kept.empty()) {
    out.line += " (left in the old folder:";
    for (const auto& n : kept) out.line += " " + util::debug_quote(n);
    out.line += ")";
  }
  return out;
}

}  // namespace zr::daemon_main
