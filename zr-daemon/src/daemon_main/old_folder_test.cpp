/*
 * Moves an old history between real folders under a temporary home, with real SQLite databases and
 * locks. The fixture builds both folders, writes a database through the store and reads one
 * setting back, which shows whether the history arrived or stayed. The first tests cover
 * successful moves and the case with nothing to move. The last is a table in which each case sets
 * up one obstacle and a shared loop checks the outcome, the message and what is left on disk.
 */
#include "daemon_main/old_folder.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "daemon_main/instance_lock.h"
#include "store/config.h"
#include "store/store.h"
#include "util/support_dir.h"

namespace fs = std::filesystem;
using zr::daemon_main::move_old_folder;
using zr::daemon_main::MoveHooks;
using Outcome = zr::daemon_main::OldFolderMove::Outcome;

namespace {

class OldFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zrold.XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    home_ = tmpl;
    // The two outer names matter: the clean-up removes a parent folder only when it is called
    // exactly this.
    old_ = home_ / "Library" / "Application Support" / "Korvanelle";
    data_ = home_ / ".local" / "share" / "Korvanelle";
    fs::create_directories(old_);
    fs::create_directories(data_);
    // Modes are fixed here because a loose umask would leave the folders writable by others, and
    // the move refuses those.
    for (const auto& d :
         {home_ / "Library", home_ / "Library" / "Application Support", old_, data_}) {
      fs::permissions(d, fs::perms(0700));
    }
  }
  void TearDown() override { fs::remove_all(home_); }

  // A database with the user's own setting in it, as an earlier version left it.
  void write_old_database(const std::string& target) {
    auto store = zr::store::Store::open_or_recover((old_ / "zr.sqlite").string());
    ASSERT_TRUE(store.ok());
    auto config = zr::store::default_config();
    config.mutable_monitoring()->set_primary_target(target);
    ASSERT_TRUE(zr::store::save_config_sync(*store, config).ok());
  }

  std::string stored_target(const fs::path& db) {
    auto store = zr::store::Store::open_or_recover(db.string());
    // The error is returned as the target, so the caller's comparison fails and prints the reason.
    if (!store.ok()) return "(no store: " + store.error().text() + ")";
    return zr::store::load_config_sync(*store).monitoring().primary_target();
  }

  static std::string read(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Everything in `dir`, one name per line, for before/after comparisons.
  static std::string listing(const fs::path& dir) {
    std::string out;
    std::error_code ec;
    // With the error code a missing folder gives an empty listing instead of an exception.
    for (const auto& e : fs::recursive_directory_iterator(dir, ec)) out += e.path().string() + "\n";
    return out;
  }

  fs::path home_, old_, data_;
};

// HOME as the user's environment may spell it: the clean-up removes the
// emptied Library folders and never the home folder itself.
TEST_F(OldFolderTest, MovesTheHistoryAndRemovesOnlyTheEmptiedLibraryFolders) {
  for (const std::string& home :
       {home_.string(), home_.string() + "/", "/" + home_.string(), home_.string() + "//"}) {
    SCOPED_TRACE(home);
    // The clean-up of the round before removed this whole tree, so each round builds it again.
    fs::create_directories(old_);
    write_old_database("game.example");
    std::ofstream(old_ / "stream-token") << "0123456789abcdef0123456789abcdef";
    // These two names are never moved. They are deleted at the end, without which the old folder
    // would not be empty and could not be removed.
    std::ofstream(old_ / "zr.lock");
    std::ofstream(old_ / "zr.sock");

    // Built from this round's spelling rather than from old_, which is the same in every round.
    const auto old_dir = zr::util::old_support_dir_for(home);
    const auto moved = move_old_folder(old_dir, data_);
    EXPECT_EQ(moved.outcome, Outcome::kMoved) << moved.line;
    // rfind from position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(moved.line.rfind("[zr-daemon] moved the database from ", 0), 0u) << moved.line;

    EXPECT_EQ(stored_target(data_ / "zr.sqlite"), "game.example");
    EXPECT_EQ(read(data_ / "stream-token"), "0123456789abcdef0123456789abcdef");
    EXPECT_FALSE(fs::exists(data_ / "zr.lock"));
    EXPECT_FALSE(fs::exists(data_ / "zr.sock"));
    EXPECT_FALSE(fs::exists(home_ / "Library"));
    EXPECT_TRUE(fs::is_directory(home_));
    EXPECT_TRUE(fs::is_directory(data_));

    // Once moved, later starts find nothing to do.
    EXPECT_EQ(move_old_folder(old_dir, data_).outcome, Outcome::kNothing);
    // The database just moved would otherwise turn the next round into kLeft, since a name already
    // taken is not replaced.
    fs::remove_all(data_);
    fs::create_directories(data_);
  }
}

// Samples an older service committed but never folded into the main file
// live only in its -wal: moved alone, the main file would lose them.
TEST_F(OldFolderTest, CommittedRowsStillInTheWriteAheadLogMoveToo) {
  write_old_database("wal.example");
  // Closing the last connection would fold the log in and delete it. A child that leaves through
  // _exit runs no clean-up, so the log stays on disk.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // An older service that dies without closing its database.
    sqlite3* db = nullptr;
    if (sqlite3_open((old_ / "zr.sqlite").c_str(), &db) != SQLITE_OK) ::_exit(1);
    // Automatic checkpoints are switched off, so both rows stay in the log however large it grows.
    const int rc = sqlite3_exec(
        db,
        "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
        "INSERT INTO measurements (ts, latency_ms, jitter_ms, loss_pct) VALUES (1, 2, 3, 4);"
        "INSERT INTO measurements (ts, latency_ms, jitter_ms, loss_pct) VALUES (5, 6, 7, 8);",
        nullptr, nullptr, nullptr);
    ::_exit(rc == SQLITE_OK ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Guards the fixture: with an empty log the row count below would say nothing about the
  // checkpoint.
  ASSERT_GT(fs::file_size(old_ / "zr.sqlite-wal"), 0u);

  MoveHooks copying;
  copying.always_copy = true;  // as across file systems
  const auto moved = move_old_folder(old_, data_, copying);
  ASSERT_EQ(moved.outcome, Outcome::kMoved) << moved.line;
  auto store = zr::store::Store::open_or_recover((data_ / "zr.sqlite").string());
  ASSERT_TRUE(store.ok());
  auto count = store->db().prepare("SELECT COUNT(*) FROM measurements");
  ASSERT_TRUE(count.ok());
  ASSERT_TRUE(*count->step());
  EXPECT_EQ(*count->get_i64(0), 2);
  EXPECT_FALSE(fs::exists(old_ / "zr.sqlite"));
}

TEST_F(OldFolderTest, KeepsFoldersThatHoldOtherThingsAndNamesAlreadyTaken) {
  write_old_database("a.example");
  std::ofstream(home_ / "Library" / "notes.txt") << "mine";
  std::ofstream(old_ / "stream-token") << "old";
  std::ofstream(data_ / "stream-token") << "new";

  const auto moved = move_old_folder(old_, data_);
  // A name already taken does not spoil the move: once the database is across the outcome is
  // kMoved, and the line lists what stayed.
  ASSERT_EQ(moved.outcome, Outcome::kMoved);
  EXPECT_NE(moved.line.find("left in the old folder: \"stream-token\""), std::string::npos)
      << moved.line;
  EXPECT_TRUE(fs::exists(data_ / "zr.sqlite"));
  EXPECT_EQ(read(data_ / "stream-token"), "new");
  EXPECT_EQ(read(old_ / "stream-token"), "old");
  // The token left behind makes the rmdir of the old folder fail, and the clean-up stops there
  // without trying the folders above.
  EXPECT_EQ(read(home_ / "Library" / "notes.txt"), "mine");
}

TEST_F(OldFolderTest, DoesNothingWithoutAnOldDatabase) {
  std::ofstream(old_ / "stream-token") << "t";
  // Other files alone are no reason to move: the database is looked for before any lock or folder
  // check.
  EXPECT_EQ(move_old_folder(old_, data_).outcome, Outcome::kNothing);
  EXPECT_TRUE(fs::exists(old_ / "stream-token"));
  // A missing folder gives the same answer as one without a database, because only the database's
  // path is looked up.
  fs::remove_all(home_ / "Library");
  const auto nothing = move_old_folder(old_, data_);
  EXPECT_EQ(nothing.outcome, Outcome::kNothing);
  EXPECT_TRUE(nothing.line.empty());
}

// Every case that must not move leaves both folders exactly as they were,
// says why in one line, and tells the start whether to wait (no database in
// the data folder this run) or go on.
TEST_F(OldFolderTest, EveryRefusalAndFailureLeavesBothFoldersAsTheyWere) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas below capture nothing; whatever must outlast them
    // goes out through held_fd and hooks.
    void (*arrange)(const fs::path& old_dir, const fs::path& data_dir, int& held_fd,
                    MoveHooks& hooks);
    Outcome outcome;
    const char* reason;
  };
  const Case cases[] = {
      {"an older service runs",
       [](const fs::path& o, const fs::path&, int& fd, MoveHooks&) {
         auto lock = zr::daemon_main::open_lock_file((o / "zr.lock").string());
         ASSERT_TRUE(lock.ok());
         // Handed to the loop, which keeps it open during the move. The lock conflicts even within
         // one process, because the move opens the file anew.
         fd = *lock;
         ASSERT_TRUE(zr::daemon_main::try_lock(fd));
       },
       Outcome::kWaiting, "an older Korvanelle service is still running"},
      {"the target disk fills up",
       [](const fs::path&, const fs::path&, int&, MoveHooks& h) {
         // The write hook is used only by the copy, and a rename within one file system would
         // bypass it.
         h.always_copy = true;
         // Takes at most 4096 bytes a call: the first two calls are short writes, and the third
         // finds 8192 written and fails with ENOSPC. So the copy must both continue after a
         // partial write and clean up after a failure midway. The database has to be larger than
         // 8192 bytes for the case to work.
         h.write = [written = size_t{0}](int fd, const void* p, size_t n) mutable -> ssize_t {
           if (written >= 8192) {
             errno = ENOSPC;
             return -1;
           }
           const size_t part = std::min(n, size_t{4096});
           written += part;
           return ::write(fd, p, part);
         };
       },
       Outcome::kWaiting, "No space left on device"},
      {"a database is there already",
       [](const fs::path&, const fs::path& d, int&, MoveHooks&) {
         // This is not even a database: the refusal rests on the name being taken.
         std::ofstream(d / "zr.sqlite") << "newer";
       },
       Outcome::kLeft, "already holds one"},
      {"the old database belongs to another user",
       [](const fs::path&, const fs::path&, int&, MoveHooks& h) { h.me = ::geteuid() + 1; },
       Outcome::kLeft, "\"zr.sqlite\" is owned by uid"},
      {"the old database is a symbolic link",
       [](const fs::path& o, const fs::path&, int&, MoveHooks&) {
         // The link leads to a good database in the same folder, so only the link itself can be
         // the reason for the refusal.
         fs::rename(o / "zr.sqlite", o / "real.sqlite");
         fs::create_symlink("real.sqlite", o / "zr.sqlite");
       },
       Outcome::kLeft, "\"zr.sqlite\" is a symbolic link"},
      {"others may write into the old folder",
       [](const fs::path& o, const fs::path&, int&, MoveHooks&) {
         fs::permissions(o, fs::perms(0777));
       },
       Outcome::kLeft, "writable by group or others"},
      {"others may write into the data folder",
       [](const fs::path&, const fs::path& d, int&, MoveHooks&) {
         // Both folder cases share this reason; for the data folder its path comes first, which
         // the substring search allows.
         fs::permissions(d, fs::perms(0777));
       },
       Outcome::kLeft, "writable by group or others"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case from fresh folders, since the one before may have left a link, a lock file
    // or a second database.
    fs::remove_all(data_);
    fs::remove_all(old_);
    fs::create_directories(old_);
    fs::create_directories(data_);
    fs::permissions(old_, fs::perms(0700));
    fs::permissions(data_, fs::perms(0700));
    write_old_database("kept.example");
    int fd = -1;
    MoveHooks hooks;
    // Runs after the database is written, because some cases rename it or loosen the mode of its
    // folder.
    c.arrange(old_, data_, fd, hooks);
    // Taken after the arrangement, so a database that the case itself put into the data folder
    // counts as expected.
    const std::string old_before = listing(old_), data_before = listing(data_);
    const auto moved = move_old_folder(old_, data_, hooks);
    // Closed only now: any earlier, and the lock would be free and the move would go ahead.
    if (fd >= 0) ::close(fd);
    EXPECT_EQ(moved.outcome, c.outcome) << moved.line;
    EXPECT_EQ(moved.line.rfind("[zr-daemon] not moving the database from", 0), 0u) << moved.line;
    EXPECT_NE(moved.line.find(c.reason), std::string::npos) << moved.line;
    EXPECT_EQ(moved.line.find('\n'), std::string::npos);
    EXPECT_EQ(listing(data_), data_before) << "nothing half-copied stays behind";
    // The newline ends the name, so a leftover -wal or -shm file cannot pass for the database.
    EXPECT_EQ(listing(old_).find("zr.sqlite\n") != std::string::npos, true);
    if (c.outcome == Outcome::kWaiting) {
      EXPECT_FALSE(moved.notice.empty());
    }
    // Two cases opened a folder to everyone; the modes go back before the store opens the database
    // there.
    fs::permissions(old_, fs::perms(0700));
    fs::permissions(data_, fs::perms(0700));
    // In the link case the history sits in real.sqlite, so it is not read back through the link.
    if (!fs::is_symlink(old_ / "zr.sqlite")) {
      EXPECT_EQ(stored_target(old_ / "zr.sqlite"), "kept.example");
    }
  }
}

}  // namespace
