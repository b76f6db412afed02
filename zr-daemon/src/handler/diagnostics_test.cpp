/*
 * Exercises the diagnostics export end to end with a SQLite store on disk, a tar process and
 * temporary folders. The fixture runs an io_context on its own thread; export_now() starts the
 * export there and blocks its caller until the result is in, so a test reads as straight-line code
 * and several threads can export at once. Outcomes are judged from outside: the archive's listing,
 * the files left in the support folder, and the error text. Some tests change process-wide state
 * (environment variables, the file-size limit) and restore it, so they must not share a process
 * with tests running in parallel.
 */
#include "handler/diagnostics.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include "runtime/pool.h"
#include <asio/use_future.hpp>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <set>
#include <optional>
#include <thread>

#include "store/db.h"
#include "util/clock.h"

namespace zr::handler {
namespace {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    // mkdtemp() overwrites the Xs in place, so this has to be a writable array and not a pointer
    // to a literal.
    char tmpl[] = "/tmp/zr-diag-XXXXXX";
    path_ = ::mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Captures standard output only. The exit status is dropped, so a command that fails shows up as
// missing output in the caller's comparison.
std::string run(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  char buf[512];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  ::pclose(p);
  return out;
}

// Inside single quotes the shell leaves everything alone except a single quote itself, which has
// to be closed, escaped and reopened: Ana's becomes 'Ana'\''s'.
std::string shell_quote(const fs::path& p) {
  std::string out = "'";
  for (char c : p.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::vector<std::string> snapshots_in(const fs::path& dir) {
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator(dir)) {
    // rfind() from position 0 can match only at the start, so this is a prefix test. It also
    // catches side files named after a snapshot, such as a journal.
    if (e.path().filename().string().rfind("diag-snapshot-", 0) == 0) found.push_back(e.path());
  }
  return found;
}

// A home folder (the name holds a space and a quote, like real ones can) with
// its support folder and a store holding a few rows.
class Export : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = tmp_.path() / "Ana's home";
    support_ = home_ / ".local" / "share" / "Korvanelle";
    fs::create_directories(support_);
    fs::create_directories(home_ / "Desktop");
    // The live database sits in the same folder the snapshots are made in, so an archive listing
    // that names only the snapshot also shows that the database itself was not packed.
    auto opened = store::Store::open((support_ / "zr.sqlite").string());
    ASSERT_TRUE(opened.ok()) << opened.error().text();
    store_.emplace(std::move(opened).value());
    store_->with([](store::Store& s) {
      return s.db().exec(
          "INSERT INTO measurements(ts, latency_ms, jitter_ms, loss_pct) VALUES"
          " (1000, 12.5, 1.0, 0.0), (1200, 13.0, 1.5, 0.0), (1400, 90.0, 9.0, 50.0)");
    });
    io_thread_ = std::thread([this] { io_.run(); });
  }
  // The loop has to return before its thread can be joined, and the thread has to be joined before
  // the members go: destroying a joinable std::thread ends the process.
  void TearDown() override {
    work_.reset();
    io_.stop();
    io_thread_.join();
    pool_.join();
  }

  // The stamp is fixed, which makes the file names predictable and lets every export of a test
  // compete for the same millisecond.
  ExportPlace place() const { return {support_, (home_ / "Desktop").string(), 1765500000123}; }

  util::Result<std::string> export_now(ExportPlace where) {
    std::optional<util::Result<std::string>> result;
    auto task = [&]() -> asio::awaitable<void> {
      result.emplace(co_await export_diagnostics(pool_, *store_, std::move(where)));
    };
    // get() blocks until the task is done, which keeps the locals it captured by reference alive,
    // and rethrows what it threw. Calling this on io_thread_ would deadlock, since that thread
    // runs the task.
    asio::co_spawn(io_, task, asio::use_future).get();
    return std::move(*result);
  }

  // Declared first and so destroyed last: the folder is removed after store_, whose database file
  // lies in it.
  TempDir tmp_;
  fs::path home_;
  fs::path support_;
  std::optional<store::SharedStore> store_;
  asio::io_context io_;
  // Without this guard run() would return as soon as the loop had nothing to do, and an export
  // started later would never run.
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_{
      asio::make_work_guard(io_)};
  std::thread io_thread_;
  zr::runtime::Pool pool_{2};
};

TEST_F(Export, ArchiveHoldsOnlyASoundSnapshot) {
  auto result = export_now(place());
  ASSERT_TRUE(result.ok()) << result.error();
  const fs::path archive = home_ / "Desktop" / "Korvanelle-diagnostics-1765500000123.tar.gz";
  EXPECT_EQ(result.value(), archive.string());
  EXPECT_EQ(run("tar -tzf " + shell_quote(archive)), "diag-snapshot-1765500000123.sqlite\n");
  EXPECT_TRUE(snapshots_in(support_).empty());

  const fs::path out = tmp_.path() / "out";
  fs::create_directories(out);
  run("tar -xzf " + shell_quote(archive) + " -C " + shell_quote(out));
  auto copy = store::Db::open((out / "diag-snapshot-1765500000123.sqlite").string(), 0x2 /*READWRITE*/);
  ASSERT_TRUE(copy.ok());
  auto check = copy->prepare("PRAGMA integrity_check");
  ASSERT_TRUE(check.ok() && check->step().value());
  EXPECT_EQ(check->get_text(0).value(), "ok");
  auto rows = copy->prepare("SELECT count(*) FROM measurements");
  ASSERT_TRUE(rows.ok() && rows->step().value());
  EXPECT_EQ(rows->get_i64(0).value(), 3);
}

TEST_F(Export, LogsFolderAndConfigFileGoAlongOnlyWhenTheyAreThatKind) {
  EXPECT_EQ(tar_arguments("/a.tar.gz", support_, "s.sqlite"),
            (std::vector<std::string>{"-czf", "/a.tar.gz", "-C", support_.string(), "s.sqlite"}));
  fs::create_directories(support_ / "config.json");  // a folder: not the file meant
  std::ofstream(support_ / "logs") << "a file: not the folder meant";
  // Both names exist now, each as the wrong kind, so the list stays at the five arguments checked
  // above.
  EXPECT_EQ(tar_arguments("/a.tar.gz", support_, "s.sqlite").size(), 5u);
  fs::remove_all(support_ / "config.json");
  fs::remove(support_ / "logs");
  fs::create_directories(support_ / "logs");
  std::ofstream(support_ / "logs" / "today.log") << "line\n";
  std::ofstream(support_ / "config.json") << "{}";

  auto result = export_now(place());
  ASSERT_TRUE(result.ok()) << result.error();
  // Sorting makes the comparison independent of the order in which tar reads the logs folder and
  // takes its arguments.
  EXPECT_EQ(run("tar -tzf " + shell_quote(result.value()) + " | sort"),
            "config.json\ndiag-snapshot-1765500000123.sqlite\nlogs/\nlogs/today.log\n");
}

// The folder was resolved, then removed before tar wrote into it.
TEST_F(Export, DesktopGoneBeforeTarFailsAndNoSnapshotStays) {
  fs::remove_all(home_ / "Desktop");
  auto result = export_now(place());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "tar failed to build diagnostics archive");
  EXPECT_TRUE(snapshots_in(support_).empty());
}

TEST_F(Export, TarThatCannotStartGivesTheSystemsText) {
  const char* saved = std::getenv("PATH");
  // Copied because a later setenv() may invalidate the pointer getenv() returned.
  std::string old = saved ? saved : "";
  ::setenv("PATH", (tmp_.path() / "empty").c_str(), 1);
  // PATH names a folder that does not exist, so the search for tar ends in ENOENT, whose text is
  // expected below. PATH is put back before the first ASSERT, which would leave the test early.
  auto result = export_now(place());
  ::setenv("PATH", old.c_str(), 1);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "No such file or directory");
  EXPECT_TRUE(snapshots_in(support_).empty());
}

TEST_F(Export, FailedCopyLeavesNoPartialSnapshot) {
  // Fill the database past what the file-size limit lets the copy write.
  store_->with([](store::Store& s) {
    // The recursion stops at i = 5000. Even at two bytes a row, 5000 rows need 10000 bytes, more
    // than the 8192 allowed below.
    return s.db().exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
        "INSERT INTO measurements(ts, latency_ms, jitter_ms, loss_pct) SELECT i, i, 1, 0 FROM n");
  });
  struct sigaction ignore {}, old_action {};
  // Writing past the limit raises SIGXFSZ, which by default ends the process. When it is ignored
  // the write fails with EFBIG instead, and SQLite can report an error.
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &old_action);
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  rlimit tight = saved;
  // Only the soft limit drops. The hard limit stays, so an unprivileged process may raise the soft
  // one again afterwards.
  tight.rlim_cur = 8192;
  ::setrlimit(RLIMIT_FSIZE, &tight);
  auto result = export_now(place());
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::sigaction(SIGXFSZ, &old_action, nullptr);

  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().rfind("SQLite error: ", 0), 0u) << result.error();
  EXPECT_TRUE(snapshots_in(support_).empty());
  EXPECT_FALSE(fs::exists(home_ / "Desktop" / "Korvanelle-diagnostics-1765500000123.tar.gz"));
}

// Exports in one millisecond each get their own names: a snapshot or an archive
// already there (another export's, still being archived) is left alone,
// and exports running side by side never share one.
TEST_F(Export, ExportsInTheSameMillisecondEachGetTheirOwnFiles) {
  const fs::path theirs = support_ / "diag-snapshot-1765500000123.sqlite";
  std::ofstream(theirs) << "first export's snapshot, being archived";
  auto result = export_now(place());
  ASSERT_TRUE(result.ok()) << result.error();
  // Only the snapshot's name was taken, yet the archive moves to -2 as well, because both files
  // share one stamp.
  EXPECT_EQ(result.value(), (home_ / "Desktop" / "Korvanelle-diagnostics-1765500000123-2.tar.gz").string());
  EXPECT_EQ(run("tar -tzf " + shell_quote(result.value())), "diag-snapshot-1765500000123-2.sqlite\n");
  EXPECT_TRUE(fs::exists(theirs));
  // Removed so that the last check of this test sees only what the exports themselves leave
  // behind.
  fs::remove(theirs);

  constexpr int kExports = 6;
  std::vector<std::future<util::Result<std::string>>> running;
  for (int i = 0; i < kExports; ++i) {
    // Each thread blocks in export_now() while the six tasks interleave on the one loop and the
    // two-thread pool.
    running.push_back(std::async(std::launch::async, [this] { return export_now(place()); }));
  }
  std::set<std::string> archives;
  for (auto& r : running) {
    auto got = r.get();
    ASSERT_TRUE(got.ok()) << got.error();
    archives.insert(got.value());
  }
  // The set drops duplicates, so six entries mean six different paths.
  EXPECT_EQ(archives.size(), static_cast<size_t>(kExports));
  for (const auto& a : archives) EXPECT_EQ(run("tar -tzf " + shell_quote(a) + " | wc -l"), "1\n") << a;
  EXPECT_TRUE(snapshots_in(support_).empty());
}

TEST_F(Export, SnapshotPathWithQuotesNeedsNoEscaping) {
  // Pasted into the SQL text, the single quote would end the string literal; as a bound value it
  // is just a character of the path.
  fs::path odd = tmp_.path() / "it's \"odd\"; DROP TABLE x";
  fs::create_directories(odd);
  auto r = take_snapshot(*store_, (odd / "snap.sqlite").string());
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_GT(fs::file_size(odd / "snap.sqlite"), 0u);
}

TEST(ExportPlaceCurrent, HomeFallsBackToTmp) {
  const char* saved = std::getenv("HOME");
  // Cleared along with HOME, since the XDG user folder settings are looked up under it and could
  // name another desktop.
  const char* savedConfig = std::getenv("XDG_CONFIG_HOME");
  std::string old = saved ? saved : "";
  std::string oldConfig = savedConfig ? savedConfig : "";
  ::unsetenv("HOME");
  ::unsetenv("XDG_CONFIG_HOME");
  const uint64_t before = util::epoch_ms();
  ExportPlace p = ExportPlace::current();
  const uint64_t after = util::epoch_ms();
  // A variable that was unset before stays unset, rather than becoming an empty one.
  if (saved) ::setenv("HOME", old.c_str(), 1);
  if (savedConfig) ::setenv("XDG_CONFIG_HOME", oldConfig.c_str(), 1);
  // The machine running the test may really have a /tmp/Desktop, so the expected value follows
  // what is there.
  EXPECT_EQ(p.desktop, fs::is_directory("/tmp/Desktop") ? "/tmp/Desktop" : "/tmp");
  EXPECT_EQ(p.support_dir, "/tmp/.local/share/Korvanelle");
  // The stamp is in milliseconds, as the archive's name promises.
  EXPECT_GE(p.ms, before);
  EXPECT_LE(p.ms, after);
}

}  // namespace
}  // namespace zr::handler
