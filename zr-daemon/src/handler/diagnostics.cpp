#include "handler/diagnostics.h"

#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <mutex>
#include <set>
#include <system_error>

#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "runtime/pool.h"
#include "util/clock.h"
#include "util/desktop_dir.h"
#include "util/support_dir.h"

namespace zr::handler {
namespace {

namespace fs = std::filesystem;

int wait_blocking(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

// Waits for `pid` to end and reaps it. A pidfd lets the runtime's reactor
// watch the child without any thread waiting; where the kernel has none,
// one blocking-pool thread waits instead.
asio::awaitable<int> wait_exit(runtime::Pool& pool, pid_t pid) {
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    asio::posix::stream_descriptor watch(co_await asio::this_coro::executor, pidfd);
    co_await watch.async_wait(asio::posix::descriptor_base::wait_read,
                              asio::experimental::as_tuple(asio::use_awaitable));
    // Readable means the child has ended, so this does not block; after an
    // error it waits as long as it must, which is still correct.
  }
  co_return co_await asio::co_spawn(
      pool, [pid]() -> asio::awaitable<int> { co_return wait_blocking(pid); },
      asio::use_awaitable);
}

// The snapshot copy on the blocking pool. A job that fails is reported with
// its own description, as a plain store error.
asio::awaitable<store::StoreResult<void>> snapshot_on_pool(runtime::Pool& pool,
                                                           store::SharedStore& store,
                                                           const std::string& path) {
  try {
    co_return co_await asio::co_spawn(
        pool,
        [&]() -> asio::awaitable<store::StoreResult<void>> { co_return take_snapshot(store, path); },
        asio::use_awaitable);
  } catch (const std::exception& e) {
    co_return util::err(store::StoreError::other(e.what()));
  }
}

std::string snapshot_name_for(const std::string& stamp) { return "diag-snapshot-" + stamp + ".sqlite"; }

fs::path archive_path_for(const ExportPlace& place, const std::string& stamp) {
  return fs::path(place.desktop) / ("Korvanelle-diagnostics-" + stamp + ".tar.gz");
}

bool taken(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// The stamps of the exports running now: two requests in one millisecond must
// not share a snapshot or an archive.
std::mutex stamps_mu;
std::set<std::string>& stamps_in_use() {
  static std::set<std::string> in_use;
  return in_use;
}

// "{ms}", or "{ms}-2", "-3", ... when an export running now holds
// that stamp or its snapshot or archive already exists. Held until the
// returned guard goes.
class StampClaim {
 public:
  explicit StampClaim(const ExportPlace& place) {
    const std::string base = std::to_string(place.ms);
    std::lock_guard lock(stamps_mu);
    for (int n = 1;; ++n) {
      std::string candidate = n == 1 ? base : base + "-" + std::to_string(n);
      if (stamps_in_use().count(candidate) != 0 || taken(place.support_dir / snapshot_name_for(candidate)) ||
          taken(archive_path_for(place, candidate))) {
        continue;
      }
      stamps_in_use().insert(candidate);
      stamp_ = std::move(candidate);
      return;
    }
  }
  ~StampClaim() {
    std::lock_guard lock(stamps_mu);
    stamps_in_use().erase(stamp_);
  }
  StampClaim(const StampClaim&) = delete;
  StampClaim& operator=(const StampClaim&) = delete;
  const std::string& stamp() const { return stamp_; }

 private:
  std::string stamp_;
};

}  // namespace

ExportPlace ExportPlace::current() {
  return {util::support_dir(), util::desktop_dir(), util::epoch_ms()};
}

store::StoreResult<void> take_snapshot(store::SharedStore& shared, const std::string& snapshot_path) {
  return shared.with([&](store::Store& s) -> store::StoreResult<void> {
    // Exports hold the store mutex while copying, so nothing else can
    // create this file between the check and the copy.
    std::error_code ec;
    const bool existed = fs::exists(fs::symlink_status(snapshot_path, ec));
    // Bound rather than spliced into the SQL: the path may hold quotes.
    auto stmt = s.db().prepare("VACUUM INTO ?1");
    if (!stmt.ok()) return util::err(stmt.error());
    stmt->bind_text(1, snapshot_path);
    auto done = stmt->run();
    if (!done.ok() && !existed) fs::remove(snapshot_path, ec);
    return done;
  });
}

std::vector<std::string> tar_arguments(const std::string& archive_path, const fs::path& support_dir,
                                       const std::string& snapshot_name) {
  std::vector<std::string> args = {"-czf", archive_path, "-C", support_dir.string(), snapshot_name};
  std::error_code ec;
  if (fs::is_directory(support_dir / "logs", ec)) args.push_back("logs");
  if (fs::is_regular_file(support_dir / "config.json", ec)) args.push_back("config.json");
  return args;
}

asio::awaitable<util::Result<bool>> run_tar(runtime::Pool& pool, std::vector<std::string> args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>("tar"));
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The service ignores SIGPIPE; tar should not inherit that.
  posix_spawnattr_t attr;
  ::posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  ::posix_spawnattr_setsigdefault(&attr, &defaults);
  ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, "tar", nullptr, &attr, argv.data(), environ);
  ::posix_spawnattr_destroy(&attr);
  if (rc != 0) co_return util::err(std::system_category().message(rc));

  int status = co_await wait_exit(pool, pid);
  co_return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

asio::awaitable<util::Result<std::string>> export_diagnostics(runtime::Pool& pool,
                                                              store::SharedStore& store,
                                                              ExportPlace place) {
  const StampClaim claim(place);
  const std::string snapshot_name = snapshot_name_for(claim.stamp());
  const std::string snapshot = (place.support_dir / snapshot_name).string();

  auto copied = co_await snapshot_on_pool(pool, store, snapshot);
  if (!copied.ok()) co_return util::err(copied.error().text());

  const std::string archive = archive_path_for(place, claim.stamp()).string();

  auto tar = co_await run_tar(pool, tar_arguments(archive, place.support_dir, snapshot_name));
  std::error_code ignored;
  fs::remove(snapshot, ignored);
  if (!tar.ok()) co_return util::err(tar.error());
  if (!tar.value()) co_return util::err(std::string("tar failed to build diagnostics archive"));
  co_return archive;
}

}  // namespace zr::handler
