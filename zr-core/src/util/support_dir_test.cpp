/*
 * Checks how the data and runtime folders are derived from HOME, the XDG variables and the user
 * id. The table tests hand PlaceInputs straight to places_for, so they touch neither the
 * environment nor the disk. The last test goes through places() instead: it sets real variables
 * and makes a real folder, because the owner and mode check needs something to stat, and SavedEnv
 * puts the variables back.
 */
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
  // The uid is left at 0 here, as these paths are all short enough to keep their usual runtime
  // folder. The relative and empty runtime values come with the flag set to true, which shows that
  // ownership alone does not make a value usable.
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

// HOME of n bytes gives "<HOME>/.local/share/Korvanelle/zr.sock" of n + 32:
// a HOME of 75 gives 107 (with the NUL, the most a socket address holds).
TEST(Places, ASocketPathTooLongMovesTheRuntimeFolderToAShortPrivateOne) {
  // Exactly n bytes: the slash counts as one, so home(75) is a slash and 74 letters.
  auto home = [](size_t n) { return "/" + std::string(n - 1, 'h'); };
  struct Case {
    const char* name;
    PlaceInputs in;
    bool moved;
  };
  // The long runtime folder is 105 bytes; with /Korvanelle/zr.sock that makes 124, or 125 with the
  // NUL, past 108. In the row before it the 200-byte HOME does not matter, since the socket path
  // comes from /run/user/1000 and has 33 bytes.
  const Case cases[] = {
      {"home of 74", {home(74), std::nullopt, std::nullopt, false, 1000}, false},
      {"home of 75: 107 bytes fit", {home(75), std::nullopt, std::nullopt, false, 1000}, false},
      {"home of 76", {home(76), std::nullopt, std::nullopt, false, 1000}, true},
      {"home of 80", {home(80), std::nullopt, std::nullopt, false, 1000}, true},
      {"long home, short runtime folder",
       {home(200), std::nullopt, "/run/user/1000", true, 1000},
       false},
      {"long runtime folder",
       {"/home/ana", std::nullopt, "/run/" + std::string(100, 'r'), true, 1000},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto p = zr::util::places_for(c.in);
    EXPECT_LE(p.data.string().size(), c.in.home->size() + 25);
    EXPECT_EQ(p.runtime_too_long.has_value(), c.moved);
    if (c.moved) {
      EXPECT_EQ(p.runtime.string().rfind("/tmp/korvanelle-sock-1000-", 0), 0u) << p.runtime;
      // The hash is printed with %08x, so small values are padded and the length stays fixed.
      EXPECT_EQ(p.runtime.string().size(), std::string("/tmp/korvanelle-sock-1000-").size() + 8);
      EXPECT_FALSE(p.runtime_too_long->empty());
    }
    EXPECT_LE((p.runtime / "zr.sock").string().size() + 1, zr::util::kMaxSocketPath);
  }
  // Another data folder, another short folder; the same one, the same.
  PlaceInputs a{home(80), std::nullopt, std::nullopt, false, 1000}, b = a;
  // One more byte in HOME changes the data folder, the text the hash is taken over; the uid part
  // stays equal.
  b.home = home(81);
  EXPECT_NE(zr::util::places_for(a).runtime, zr::util::places_for(b).runtime);
  EXPECT_EQ(zr::util::places_for(a).runtime, zr::util::places_for(a).runtime);
}

TEST(Places, OldFolderKeepsTheEarlierRule) {
  EXPECT_EQ(zr::util::old_support_dir_for("/home/ana").string(), "/home/ana/Library/Application Support/Korvanelle");
  EXPECT_EQ(zr::util::old_support_dir_for(std::nullopt).string(), "/tmp/Library/Application Support/Korvanelle");
}

// Puts one environment variable back when it goes out of scope, also when an ASSERT leaves the
// test early. Unset and empty are kept apart: nullopt leads to unsetenv.
class SavedEnv {
 public:
  explicit SavedEnv(const char* name) : name_(name) {
    const char* v = std::getenv(name);
    // Copied, because a later setenv may overwrite or free what getenv returned.
    if (v) value_ = v;
  }
  ~SavedEnv() {
    if (value_) setenv(name_, value_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  // Held as a pointer only, so the name must outlive the object; the string literals used here do.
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
  // places() reads environment and disk anew on each call, so the chmod takes effect at once and
  // the group write bit sends the socket to the data folder.
  EXPECT_EQ(zr::util::socket_path().string(), "/h/x/.local/share/Korvanelle/zr.sock");

  // stat fails on a missing folder, which counts as not the user's own.
  setenv("XDG_RUNTIME_DIR", (root + "/missing").c_str(), 1);
  EXPECT_EQ(zr::util::socket_path().string(), "/h/x/.local/share/Korvanelle/zr.sock");

  unsetenv("HOME");
  EXPECT_EQ(zr::util::home_dir(), "/tmp");
  EXPECT_EQ(zr::util::support_dir().string(), "/tmp/.local/share/Korvanelle");
  fs::remove_all(root);
}

}  // namespace
