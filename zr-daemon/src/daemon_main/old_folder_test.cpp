#include "daemon_main/old_folder.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "daemon_main/instance_lock.h"
#include "store/config.h"
#include "store/store.h"

namespace fs = std::filesystem;

namespace {

class OldFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zrold.XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    home_ = tmpl;
    old_ = home_ / "Library" / "Application Support" / "Korvanelle";
    data_ = home_ / ".local" / "share" / "Korvanelle";
    fs::create_directories(old_);
    for (const auto& d : {home_ / "Library", home_ / "Library" / "Application Support", old_}) {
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

  static std::string read(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path home_, old_, data_;
};

TEST_F(OldFolderTest, MovesTheHistoryAndRemovesTheEmptiedFolders) {
  write_old_database("game.example");
  std::ofstream(old_ / "stream-token") << "0123456789abcdef0123456789abcdef";
  std::ofstream(old_ / "zr.lock");
  std::ofstream(old_ / "zr.sock");

  const auto line = zr::daemon_main::move_old_folder(old_, data_, home_);
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(*line, "[zr-daemon] moved the database from \"" + old_.string() + "\" to \"" + data_.string() + "\"");

  auto store = zr::store::Store::open_or_recover((data_ / "zr.sqlite").string());
  ASSERT_TRUE(store.ok());
  EXPECT_EQ(zr::store::load_config_sync(*store).monitoring().primary_target(), "game.example");
  EXPECT_EQ(read(data_ / "stream-token"), "0123456789abcdef0123456789abcdef");
  EXPECT_FALSE(fs::exists(data_ / "zr.lock"));
  EXPECT_FALSE(fs::exists(data_ / "zr.sock"));
  EXPECT_FALSE(fs::exists(home_ / "Library"));
  EXPECT_TRUE(fs::is_directory(home_));

  // Once moved, later starts find nothing to do.
  EXPECT_FALSE(zr::daemon_main::move_old_folder(old_, data_, home_).has_value());
}

TEST_F(OldFolderTest, KeepsFoldersThatHoldOtherThingsAndNamesAlreadyTaken) {
  write_old_database("a.example");
  std::ofstream(home_ / "Library" / "notes.txt") << "mine";
  std::ofstream(old_ / "stream-token") << "old";
  fs::create_directories(data_);
  std::ofstream(data_ / "stream-token") << "new";

  const auto line = zr::daemon_main::move_old_folder(old_, data_, home_);
  ASSERT_TRUE(line.has_value());
  EXPECT_NE(line->find("left in the old folder, taken in the new one: \"stream-token\""), std::string::npos) << *line;
  EXPECT_TRUE(fs::exists(data_ / "zr.sqlite"));
  EXPECT_EQ(read(data_ / "stream-token"), "new");
  EXPECT_EQ(read(old_ / "stream-token"), "old");
  EXPECT_EQ(read(home_ / "Library" / "notes.txt"), "mine");
}

TEST_F(OldFolderTest, DoesNothingWithoutAnOldDatabase) {
  std::ofstream(old_ / "stream-token") << "t";
  EXPECT_FALSE(zr::daemon_main::move_old_folder(old_, data_, home_).has_value());
  EXPECT_TRUE(fs::exists(old_ / "stream-token"));
  EXPECT_FALSE(fs::exists(data_));
  fs::remove_all(home_ / "Library");
  EXPECT_FALSE(zr::daemon_main::move_old_folder(old_, data_, home_).has_value());
}

// Each refusal leaves both folders exactly as they were and says why.
TEST_F(OldFolderTest, RefusalsLeaveEverythingInPlace) {
  struct Case {
    const char* name;
    void (*arrange)(const fs::path& old_dir, const fs::path& data_dir, int& held_fd);
    const char* reason;
  };
  const Case cases[] = {
      {"an older service runs",
       [](const fs::path& o, const fs::path&, int& fd) {
         auto lock = zr::daemon_main::open_lock_file((o / "zr.lock").string());
         ASSERT_TRUE(lock.ok());
         fd = *lock;
         ASSERT_TRUE(zr::daemon_main::try_lock(fd));
       },
       "an older service still uses it"},
      {"a database is there already",
       [](const fs::path&, const fs::path& d, int&) {
         fs::create_directories(d);
         std::ofstream(d / "zr.sqlite") << "newer";
       },
       "already holds one"},
      {"others may write into the old folder",
       [](const fs::path& o, const fs::path&, int&) { fs::permissions(o, fs::perms(0777)); },
       "writable by group or others"},
  };
  for (const auto& c : cases) {
    fs::remove_all(data_);
    fs::remove_all(old_);
    fs::create_directories(old_);
    fs::permissions(old_, fs::perms(0700));
    write_old_database("kept.example");
    int fd = -1;
    c.arrange(old_, data_, fd);
    const auto line = zr::daemon_main::move_old_folder(old_, data_, home_);
    if (fd >= 0) ::close(fd);
    ASSERT_TRUE(line.has_value()) << c.name;
    EXPECT_EQ(line->rfind("[zr-daemon] not moving the database from", 0), 0u) << *line;
    EXPECT_NE(line->find(c.reason), std::string::npos) << c.name << ": " << *line;
    EXPECT_TRUE(fs::exists(old_ / "zr.sqlite")) << c.name;
    if (fs::exists(data_ / "zr.sqlite")) {
      EXPECT_EQ(read(data_ / "zr.sqlite"), "newer") << c.name;
    }
  }
}

}  // namespace
