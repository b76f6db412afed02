/*
 * Exercises the listener functions against real socket files in a temporary folder that each test
 * gets afresh and loses at teardown. The tests cover replacing a stale socket, refusing other file
 * types, removing only the file this process bound, the mode and descriptor flags, and paths that
 * cannot be bound. Files are looked at through symlink_status or lstat, so that a link is judged
 * as itself and not as its target.
 */
#include "daemon_main/unix_listener.h"
#include "unix_socket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

class UnixListenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so the template must be a writable array.
    char tmpl[] = "/tmp/zrsock.XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    path_ = root_ + "/zr.sock";
  }
  void TearDown() override { fs::remove_all(root_); }

  // Leaves a socket file behind, as a crashed service would.
  void make_stale_socket(const std::string& path) {
    // Closing a bound descriptor does not unlink its file, which is why the socket stays on disk
    // with nobody listening.
    auto fd = zr::daemon_main::bind_unix_listener(path);
    ASSERT_TRUE(fd.ok()) << fd.error();
    ::close(*fd);
  }

  // True only while a listener is behind the path; a stale socket file refuses the connection.
  static bool connects(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    bool ok = testsock::connect_unix(fd, path) == 0;
    ::close(fd);
    return ok;
  }

  std::string root_;
  std::string path_;
};

TEST_F(UnixListenerTest, NothingThereOrAStaleSocketMayBeBound) {
  EXPECT_TRUE(zr::daemon_main::prepare_socket_path(path_).ok());
  make_stale_socket(path_);
  ASSERT_TRUE(fs::is_socket(fs::symlink_status(path_)));
  EXPECT_FALSE(connects(path_));
  ASSERT_TRUE(zr::daemon_main::prepare_socket_path(path_).ok());
  EXPECT_FALSE(fs::exists(fs::symlink_status(path_)));

  auto fd = zr::daemon_main::bind_unix_listener(path_);
  ASSERT_TRUE(fd.ok()) << fd.error();
  EXPECT_TRUE(connects(path_));
  ::close(*fd);
}

// An orderly shutdown removes the socket it bound, and only that one: a newer
// service that replaced it (another file at the same path) keeps its own.
TEST_F(UnixListenerTest, OnlyTheSocketThisProcessBoundIsRemoved) {
  auto fd = zr::daemon_main::bind_unix_listener(path_);
  ASSERT_TRUE(fd.ok()) << fd.error();
  EXPECT_TRUE(zr::daemon_main::remove_own_socket());
  EXPECT_FALSE(fs::exists(fs::symlink_status(path_)));
  ::close(*fd);

  fd = zr::daemon_main::bind_unix_listener(path_);
  ASSERT_TRUE(fd.ok()) << fd.error();
  // A newer service's start: the stale file goes, its own takes the path.
  ::unlink(path_.c_str());
  // Bound by hand, since bind_unix_listener would record this file as our own and
  // remove_own_socket would then delete it. The first descriptor stays open meanwhile, which keeps
  // the unlinked file's inode in use, so the new file cannot be given the same number.
  int newer = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path_.data(), path_.size());
  ASSERT_EQ(::bind(newer, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_FALSE(zr::daemon_main::remove_own_socket());
  EXPECT_TRUE(fs::is_socket(fs::symlink_status(path_)));
  ::close(newer);
  ::close(*fd);
}

TEST_F(UnixListenerTest, AnythingButASocketIsRefusedAndKept) {
  const std::string sock_elsewhere = root_ + "/other.sock";
  make_stale_socket(sock_elsewhere);
  struct Case {
    const char* name;
    void (*make)(const std::string& path, const std::string& other);
  } cases[] = {
      {"regular file", [](const std::string& p, const std::string&) { std::ofstream(p) << "x"; }},
      {"directory", [](const std::string& p, const std::string&) { fs::create_directory(p); }},
      {"link to a socket",
       [](const std::string& p, const std::string& o) { fs::create_symlink(o, p); }},
      {"dangling link",
       [](const std::string& p, const std::string&) { fs::create_symlink("/nonexistent", p); }},
  };
  for (const auto& c : cases) {
    c.make(path_, sock_elsewhere);
    auto st = zr::daemon_main::prepare_socket_path(path_);
    ASSERT_FALSE(st.ok()) << c.name;
    EXPECT_EQ(st.error(), "refusing to replace non-socket path: " + path_) << c.name;
    // A plain exists() would follow the dangling link and report nothing there, although the link
    // itself was kept.
    EXPECT_TRUE(fs::exists(fs::symlink_status(path_))) << c.name;
    // Removes the link and not its target, which frees the path for the next case and leaves the
    // other socket for the final check.
    fs::remove(path_);
  }
  EXPECT_TRUE(fs::is_socket(fs::symlink_status(sock_elsewhere)));
}

TEST_F(UnixListenerTest, SocketIsOwnerOnlyCloseOnExecAndNonBlocking) {
  // Under umask 022 bind alone would create the file as 0755, so finding 0600 below proves the
  // explicit chmod. The old mask is restored before the first assertion can leave the test.
  const mode_t old = ::umask(022);
  auto fd = zr::daemon_main::bind_unix_listener(path_);
  ::umask(old);
  ASSERT_TRUE(fd.ok()) << fd.error();
  struct stat st {};
  ASSERT_EQ(::lstat(path_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_TRUE(::fcntl(*fd, F_GETFD) & FD_CLOEXEC);
  EXPECT_TRUE(::fcntl(*fd, F_GETFL) & O_NONBLOCK);
  ::close(*fd);
}

TEST_F(UnixListenerTest, PathsThatCannotBeBoundFailCleanly) {
  // sun_path holds 108 bytes including the terminating NUL.
  const std::string longest = root_ + "/" + std::string(107 - root_.size() - 1, 's');
  // With the 18-character root, 107 - 18 - 1 = 88 letters follow the slash, and 18 + 1 + 88 = 107
  // leaves exactly one byte for the NUL.
  ASSERT_EQ(longest.size(), 107u);
  auto fits = zr::daemon_main::bind_unix_listener(longest);
  ASSERT_TRUE(fits.ok()) << fits.error();
  ::close(*fits);

  // At 108 characters the length check refuses the path before a socket is created.
  auto too_long = zr::daemon_main::bind_unix_listener(longest + "s");
  ASSERT_FALSE(too_long.ok());
  EXPECT_EQ(too_long.error(), "File name too long");

  auto no_dir = zr::daemon_main::bind_unix_listener(root_ + "/missing/zr.sock");
  ASSERT_FALSE(no_dir.ok());
  EXPECT_EQ(no_dir.error(), "No such file or directory");
}

}  // namespace
