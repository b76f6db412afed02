#include "core/live/login_item.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/link/system_log.h"

namespace app::live {
namespace {

namespace fs = std::filesystem;

struct TempDir {
  fs::path dir = fs::temp_directory_path() /
                 ("login-item-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
  TempDir() {
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~TempDir() { fs::remove_all(dir); }
};

std::string readFile(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct CapturedLog {
  std::vector<std::string> lines;
  CapturedLog() {
    link::setSystemLogSink([this](std::string_view l) { lines.emplace_back(l); });
  }
  ~CapturedLog() { link::setSystemLogSink({}); }
};

TEST(LoginItem, AutostartEntry) {
  EXPECT_EQ(autostartEntryPath(std::string("/x/cfg"), "/home/u"), "/x/cfg/autostart/Korvanelle.desktop");
  EXPECT_EQ(autostartEntryPath(std::string(""), "/home/u"), "/home/u/.config/autostart/Korvanelle.desktop");
  EXPECT_EQ(autostartEntryPath(std::nullopt, "/home/u"), "/home/u/.config/autostart/Korvanelle.desktop");

  TempDir tmp;
  const std::string path = (tmp.dir / "Korvanelle.desktop").string();
  EXPECT_FALSE(autostartEntryEnabled(path));  // absent
  struct Case {
    const char* content;
    bool enabled;
  } cases[] = {
      {"[Desktop Entry]\nType=Application\nExec=korvanelle\n", true},
      {"[Desktop Entry]\nHidden=true\n", false},
      {"[Desktop Entry]\nHidden = true\r\n", false},
      {"[Desktop Entry]\nHidden=false\n", true},
      {"[Desktop Entry]\nType=Application\n[Desktop Action x]\nHidden=true\n", true},
      {"[Desktop Entry]\nExec=korvanelle\nX-GNOME-Autostart-enabled=false\n", false},
      {"[Desktop Entry]\nX-GNOME-Autostart-enabled = false\n", false},
      {"[Desktop Entry]\nX-GNOME-Autostart-enabled=true\n", true},
      {"[Desktop Entry]\n[Desktop Action x]\nX-GNOME-Autostart-enabled=false\n", true},
  };
  for (const auto& c : cases) {
    std::ofstream(path, std::ios::trunc) << c.content;
    EXPECT_EQ(autostartEntryEnabled(path), c.enabled) << c.content;
  }
}

TEST(LoginItem, ExecIsQuotedByTheDesktopEntryRules) {
  struct Case {
    const char* exe;
    const char* exec;  // as written in the file
  } cases[] = {
      {"/usr/bin/korvanelle", R"("/usr/bin/korvanelle")"},
      {"/opt/My Apps/Korvanelle", R"("/opt/My Apps/Korvanelle")"},
      {R"(/home/u/"quoted" dir/korvanelle)", R"("/home/u/\\"quoted\\" dir/korvanelle")"},
      {"/home/u/it's/korvanelle", R"("/home/u/it's/korvanelle")"},
      {"/srv/$HOME/`x`/k", R"("/srv/\\$HOME/\\`x\\`/k")"},
      {R"(/srv/back\slash/k)", R"("/srv/back\\\\slash/k")"},
      {"/srv/100%/k", R"("/srv/100%%/k")"},
      {"/srv/tab\there/new\nline/k", R"("/srv/tab\there/new\nline/k")"},
  };
  TempDir tmp;
  const std::string path = (tmp.dir / "k.desktop").string();
  for (const auto& c : cases) {
    EXPECT_EQ(desktopExecArgument(c.exe), c.exec) << c.exe;
    // What is written reads back as the same executable, or the entry would
    // count as pointing at a missing program.
    std::ofstream(path, std::ios::trunc) << autostartEntryText(c.exe);
    EXPECT_EQ(autostartEntryProgram(path), c.exe);
  }

  EXPECT_EQ(autostartEntryText("/opt/My Apps/Korvanelle"),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Korvanelle\n"
            "Exec=\"/opt/My Apps/Korvanelle\"\n"
            "X-GNOME-Autostart-enabled=true\n");
}

TEST(LoginItem, OnWritesTheEntryOffRemovesItAndAStateThatHoldsIsLeftAlone) {
  TempDir tmp;
  CapturedLog log;
  const fs::path path = tmp.dir / "cfg" / "autostart" / "Korvanelle.desktop";
  // The program an entry names must exist for the entry to count as on.
  const fs::path exe = tmp.dir / "My Apps" / "Korvanelle";
  fs::create_directories(exe.parent_path());
  std::ofstream(exe) << "#!/bin/sh\n";
  fs::permissions(exe, fs::perms::owner_all);
  XdgLoginItem item(path.string(), exe.string());

  EXPECT_FALSE(item.isEnabled());
  EXPECT_FALSE(item.setEnabled(false));  // nothing to remove, nothing created
  EXPECT_FALSE(fs::exists(path.parent_path()));

  EXPECT_TRUE(item.setEnabled(true));  // creates the folders too
  EXPECT_EQ(readFile(path), autostartEntryText(exe.string()));
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1)
      << "no temporary file left behind";

  // Already on: the user's own entry is not rewritten.
  std::ofstream(path, std::ios::trunc) << "[Desktop Entry]\nType=Application\nExec=mine\n";
  EXPECT_TRUE(item.setEnabled(true));
  EXPECT_EQ(readFile(path), "[Desktop Entry]\nType=Application\nExec=mine\n");

  EXPECT_FALSE(item.setEnabled(false));
  EXPECT_FALSE(fs::exists(path));

  // A hidden entry counts as off; switching on replaces it with ours.
  std::ofstream(path) << "[Desktop Entry]\nHidden=true\n";
  EXPECT_FALSE(item.isEnabled());
  EXPECT_FALSE(item.setEnabled(false));
  EXPECT_TRUE(fs::exists(path));
  EXPECT_TRUE(item.setEnabled(true));
  EXPECT_EQ(readFile(path), autostartEntryText(exe.string()));

  // Switched off by GNOME's session: off, and on again starts it again.
  std::ofstream(path, std::ios::trunc)
      << "[Desktop Entry]\nType=Application\nExec=mine\nX-GNOME-Autostart-enabled=false\n";
  EXPECT_FALSE(item.isEnabled());
  EXPECT_TRUE(item.setEnabled(true));
  EXPECT_TRUE(autostartEntryEnabled(path.string()));
  EXPECT_EQ(readFile(path), autostartEntryText(exe.string()));
  EXPECT_TRUE(log.lines.empty());
}

// The copy that runs keeps a switched-on entry pointing at itself: an
// entry written by a copy in a checkout, or left pointing at a program that
// no longer exists, follows the copy the user starts; the entry's other
// lines and the Exec's arguments stay. An entry pointing at a program that
// is gone starts nothing at login, and reads as off until then.
TEST(LoginItem, TheRunningCopyKeepsTheEntryPointingAtItself) {
  TempDir tmp;
  const fs::path path = tmp.dir / "autostart" / "Korvanelle.desktop";
  fs::create_directories(path.parent_path());
  const fs::path exe = tmp.dir / "My Apps" / "Korvanelle";
  fs::create_directories(exe.parent_path());
  std::ofstream(exe) << "#!/bin/sh\n";
  fs::permissions(exe, fs::perms::owner_all);
  const fs::path other = tmp.dir / "other-copy";
  std::ofstream(other) << "#!/bin/sh\n";
  fs::permissions(other, fs::perms::owner_all);
  const std::string gone =
      (tmp.dir / "deleted checkout" / "build-run" / "bin" / "Korvanelle").string();
  const std::string mine = desktopExecArgument(exe.string());

  struct Row {
    const char* name;
    std::string before;
    std::optional<std::string> previous;  // what adoptEntry reports
    std::string after;                    // "" for unchanged
    bool enabledBefore, logs;
  };
  const Row rows[] = {
      {"a deleted checkout's entry",
       "[Desktop Entry]\nType=Application\nExec=" + desktopExecArgument(gone) + "\nX-Mine=1\n",
       gone, "[Desktop Entry]\nType=Application\nExec=" + mine + "\nX-Mine=1\n", false, true},
      {"another copy's entry, with an argument",
       "[Desktop Entry]\nExec=" + other.string() + " --quiet\n[Desktop Action x]\nExec=keep\n",
       other.string(),
       "[Desktop Entry]\nExec=" + mine + " --quiet\n[Desktop Action x]\nExec=keep\n", true, true},
      {"already this copy's", "[Desktop Entry]\nExec=" + mine + "\n", std::nullopt, "", true,
       false},
      {"switched off by the user",
       "[Desktop Entry]\nExec=" + desktopExecArgument(gone) + "\nHidden=true\n", std::nullopt, "",
       false, false},
      {"no Exec", "[Desktop Entry]\nType=Application\n", std::nullopt, "", true, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::ofstream(path, std::ios::trunc) << r.before;
    XdgLoginItem item(path.string(), exe.string());
    EXPECT_EQ(item.isEnabled(), r.enabledBefore);
    CapturedLog log;
    EXPECT_EQ(item.adoptEntry(), r.previous);
    EXPECT_EQ(readFile(path), r.after.empty() ? r.before : r.after);
    EXPECT_EQ(log.lines.size(), r.logs ? 1u : 0u);
    if (r.logs) {
      EXPECT_EQ(log.lines[0].find("[Korvanelle] login item now starts " + exe.string()), 0u)
          << log.lines[0];
      EXPECT_EQ(log.lines[0].find("no longer exists") != std::string::npos, !r.enabledBefore)
          << log.lines[0];
      EXPECT_TRUE(item.isEnabled());
      EXPECT_EQ(autostartEntryProgram(path.string()), exe.string());
    }
  }
  // No entry at all: nothing is made.
  fs::remove(path);
  EXPECT_EQ(XdgLoginItem(path.string(), exe.string()).adoptEntry(), std::nullopt);
  EXPECT_FALSE(fs::exists(path));
}

TEST(LoginItem, AFailureLogsOneLineAndReturnsTheStateReadBack) {
  TempDir tmp;
  const std::string prefix = "[Korvanelle] login-item toggle failed: ";
  {
    // The configuration folder is a file: nothing can be created under it
    // (works as root too, unlike file modes).
    CapturedLog log;
    std::ofstream(tmp.dir / "cfg") << "not a folder";
    XdgLoginItem item((tmp.dir / "cfg" / "autostart" / "Korvanelle.desktop").string(), "/usr/bin/korvanelle");
    EXPECT_FALSE(item.setEnabled(true));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].rfind(prefix, 0), 0u) << log.lines[0];
  }
  {
    // The entry's name is taken by a folder: it reads as enabled and cannot
    // be removed.
    CapturedLog log;
    const fs::path path = tmp.dir / "autostart" / "Korvanelle.desktop";
    fs::create_directories(path);
    XdgLoginItem item(path.string(), "/usr/bin/korvanelle");
    EXPECT_TRUE(item.setEnabled(false));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].rfind(prefix + "cannot remove ", 0), 0u) << log.lines[0];
  }
  {
    // Without a known absolute executable there is nothing to start.
    CapturedLog log;
    XdgLoginItem item((tmp.dir / "x" / "Korvanelle.desktop").string(), "korvanelle");
    EXPECT_FALSE(item.setEnabled(true));
    EXPECT_EQ(log.lines.size(), 1u);
  }
}

TEST(LoginItem, RunningExecutableIsAbsoluteAndSurvivesAnUpgrade) {
  const std::string exe = runningExecutable();
  ASSERT_FALSE(exe.empty());
  EXPECT_EQ(exe.front(), '/');
  EXPECT_TRUE(fs::exists(exe));
  EXPECT_EQ(executableFromProcLink("/usr/bin/korvanelle (deleted)"), "/usr/bin/korvanelle");
  EXPECT_EQ(executableFromProcLink("/usr/bin/korvanelle"), "/usr/bin/korvanelle");
  EXPECT_EQ(executableFromProcLink(" (deleted)"), " (deleted)");
}

}  // namespace
}  // namespace app::live
