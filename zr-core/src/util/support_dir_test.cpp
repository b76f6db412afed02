#include "util/support_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace {

using zr::util::PlaceInputs;
namespace fs = std::filesystem;

TEST(Places, FollowTheXdgRule) {
  const std::string bad = "/home/\xff\xfe";
  struct Case {
    const char* name;
    PlaceInputs in;
    std::string data;
    std::string runtime;
  };
  const Case cases[] = {
      {"home only", {"/home/ana", std::nullopt, std::nullopt, false},
       "/home/ana/.local/share/Korvanelle", "/home/ana/.local/share/Korvanelle"},
      {"trailing slash", {"/home/ana/", std::nullopt, std::nullopt, false},
       "/home/ana/.local/share/Korvanelle", "/home/ana/.local/share/Korvanelle"},
      {"home unset", {std::nullopt, std::nullopt, std::nullopt, false},
       "/tmp/.local/share/Korvanelle", "/tmp/.local/share/Korvanelle"},
      {"home not utf-8", {bad, std::nullopt, std::nullopt, false},
       "/tmp/.local/share/Korvanelle", "/tmp/.local/share/Korvanelle"},
      {"data home set", {"/home/ana", "/data/x", std::nullopt, false},
       "/data/x/Korvanelle", "/data/x/Korvanelle"},
      {"data home relative is ignored", {"/home/ana", "share", std::nullopt, false},
       "/home/ana/.local/share/Korvanelle", "/home/ana/.local/share/Korvanelle"},
      {"data home empty is ignored", {"/home/ana", "", std::nullopt, false},
       "/home/ana/.local/share/Korvanelle", "/home/ana/.local/share/Korvanelle"},
      {"data home not utf-8 is ignored", {"/home/ana", bad, std::nullopt, false},
       "/home/ana/.local/share/Korvanelle", "/home/ana/.local/share/Korvanelle"},
      {"runtime mine", {"/home/ana", std::nullopt, "/run/user/1000", true},
       "/home/ana/.local/share/Korvanelle", "/run/user/1000/Korvanelle"},
      {"runtime not mine", {"/home/ana", std::nullopt, "/run/user/1000", false},
       "/home/ana/.local/share/Korvanelle", "/home/ana/.local/share/Korvanelle"},
      {"runtime relative", {"/home/ana", std::nullopt, "run", true},
       "/home/ana/.local/share/Korvanelle", "/home/ana/.local/share/Korvanelle"},
      {"runtime empty", {"/home/ana", std::nullopt, "", true},
       "/home/ana/.local/share/Korvanelle", "/home/ana/.local/share/Korvanelle"},
      {"both set", {std::nullopt, "/d/", "/r/", true}, "/d/Korvanelle", "/r/Korvanelle"},
  };
  for (const auto& c : cases) {
    const auto p = zr::util::places_for(c.in);
    EXPECT_EQ(p.data.string(), c.data) << c.name;
    EXPECT_EQ(p.runtime.string(), c.runtime) << c.name;
  }
}

TEST(Places, OldFolderKeepsTheEarlierRule) {
  EXPECT_EQ(zr::util::old_support_dir_for("/home/ana").string(), "/home/ana/Library/Application Support/Korvanelle");
  EXPECT_EQ(zr::util::old_support_dir_for(std::nullopt).string(), "/tmp/Library/Application Support/Korvanelle");
}

class SavedEnv {
 public:
  explicit SavedEnv(const char* name) : name_(name) {
    const char* v = std::getenv(name);
    if (v) value_ = v;
  }
  ~SavedEnv() {
    if (value_) setenv(name_, value_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> value_;
};

// The runtime folder is trusted only as the XDG rules describe it: the
// user's own, closed to others; anything else falls back to the data folder.
TEST(Places, RuntimeFolderIsReadFromDisk) {
  SavedEnv h("HOME"), d("XDG_DATA_HOME"), r("XDG_RUNTIME_DIR");
  char tmpl[] = "/tmp/zrplaces.XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string root = tmpl;
  const std::string run = root + "/run";
  ASSERT_EQ(::mkdir(run.c_str(), 0700), 0);
  setenv("HOME", "/h/x", 1);
  unsetenv("XDG_DATA_HOME");
  setenv("XDG_RUNTIME_DIR", run.c_str(), 1);

  EXPECT_TRUE(zr::util::runtime_folder_is_mine(run, ::geteuid()));
  EXPECT_FALSE(zr::util::runtime_folder_is_mine(run, ::geteuid() + 1));
  EXPECT_EQ(zr::util::support_dir().string(), "/h/x/.local/share/Korvanelle");
  EXPECT_EQ(zr::util::socket_path().string(), run + "/Korvanelle/zr.sock");

  ::chmod(run.c_str(), 0770);
  EXPECT_FALSE(zr::util::runtime_folder_is_mine(run, ::geteuid()));
  EXPECT_EQ(zr::util::socket_path().string(), "/h/x/.local/share/Korvanelle/zr.sock");

  setenv("XDG_RUNTIME_DIR", (root + "/missing").c_str(), 1);
  EXPECT_EQ(zr::util::socket_path().string(), "/h/x/.local/share/Korvanelle/zr.sock");

  unsetenv("HOME");
  EXPECT_EQ(zr::util::home_dir(), "/tmp");
  EXPECT_EQ(zr::util::support_dir().string(), "/tmp/.local/share/Korvanelle");
  fs::remove_all(root);
}

}  // namespace
