/*
 * Checks folder creation, opening and locking on real files in a temporary folder made afresh for
 * each test. The error tests compare the system's own messages, so they expect its English
 * wording.
 */
#include "daemon_main/instance_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

class InstanceLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/zrlock.XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
  }
  void TearDown() override { fs::remove_all(root_); }
  std::string root_;
};

TEST_F(InstanceLockTest, CreatesTheFolderWithParentsAndAcceptsAnExistingOne) {
  const std::string dir = root_ + "/.local/share/Korvanelle";
  ASSERT_TRUE(zr::daemon_main::create_support_dir(dir).ok());
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_TRUE(zr::daemon_main::create_support_dir(dir).ok());
}

TEST_F(InstanceLockTest, FolderCreationFailuresCarryTheSystemText) {
  std::ofstream(root_ + "/file") << "x";
  auto under_file = zr::daemon_main::create_support_dir(root_ + "/file/sub");
  ASSERT_FALSE(under_file.ok());
  EXPECT_EQ(under_file.error(), "Not a directory");
  // The text may come from create_directories or from the is_directory check after it, so only its
  // presence is tested.
  auto is_file = zr::daemon_main::create_support_dir(root_ + "/file");
  ASSERT_FALSE(is_file.ok());
  EXPECT_FALSE(is_file.error().empty());
  // 5000 characters exceed the 255 bytes Linux file systems usually allow for one name.
  auto too_long = zr::daemon_main::create_support_dir(root_ + "/" + std::string(5000, 'a'));
  ASSERT_FALSE(too_long.ok());
  EXPECT_EQ(too_long.error(), "File name too long");
}

TEST_F(InstanceLockTest, SecondHolderIsRefusedUntilTheFirstCloses) {
  const std::string path = root_ + "/zr.lock";
  std::ofstream(path) << "kept";
  auto first = zr::daemon_main::open_lock_file(path);
  ASSERT_TRUE(first.ok());
  // Opening never truncates: nothing is ever written, but nothing is lost.
  EXPECT_EQ(fs::file_size(path), 4u);
  EXPECT_TRUE(fcntl(*first, F_GETFD) & FD_CLOEXEC);
  ASSERT_TRUE(zr::daemon_main::try_lock(*first));

  // flock belongs to the open file description, so a second open in the
  // same process stands in for a second service.
  auto second = zr::daemon_main::open_lock_file(path);
  ASSERT_TRUE(second.ok());
  EXPECT_FALSE(zr::daemon_main::try_lock(*second));
  ::close(*first);
  // Closing the first descriptor dropped its lock, so the second gets it without being opened
  // again.
  EXPECT_TRUE(zr::daemon_main::try_lock(*second));
  ::close(*second);
}

TEST_F(InstanceLockTest, LockFileThatCannotBeOpenedIsAnError) {
  // A folder cannot be opened for writing, whatever its permissions: the open fails with EISDIR.
  fs::create_directory(root_ + "/zr.lock");
  auto dir = zr::daemon_main::open_lock_file(root_ + "/zr.lock");
  ASSERT_FALSE(dir.ok());
  EXPECT_EQ(dir.error(), "Is a directory");
  // O_CREAT makes the file itself but none of its missing parents.
  auto missing = zr::daemon_main::open_lock_file(root_ + "/nope/zr.lock");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory");
}

TEST_F(InstanceLockTest, FolderLockRefusesOnlyWhenHeldElsewhere) {
  // Two separate opens are needed: a dup of the first would share its lock and never be refused.
  auto first = zr::daemon_main::open_folder_lock(root_);
  auto second = zr::daemon_main::open_folder_lock(root_);
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_TRUE(fcntl(*first, F_GETFD) & FD_CLOEXEC);
  EXPECT_TRUE(zr::daemon_main::try_lock_folder(*first));
  EXPECT_FALSE(zr::daemon_main::try_lock_folder(*second));
  ::close(*first);
  EXPECT_TRUE(zr::daemon_main::try_lock_folder(*second));
  ::close(*second);
  // A call that fails for another reason (here: no descriptor) is not
  // another instance: the lock file decides alone.
  EXPECT_TRUE(zr::daemon_main::try_lock_folder(-1));
  EXPECT_FALSE(zr::daemon_main::open_folder_lock(root_ + "/nope").ok());
}

// The same bad descriptor passes in try_lock_folder. Here it must not: without a lock on the file
// nothing proves that this is the only instance.
TEST_F(InstanceLockTest, FailedLockCallCountsAsNotTaken) {
  EXPECT_FALSE(zr::daemon_main::try_lock(-1));
}

}  // namespace
