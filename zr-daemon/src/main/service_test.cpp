// Runs the real service, each case in a network namespace of its own with
// loopback targets and a temporary HOME. Needs root; skipped otherwise.
#include <dirent.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "main/daemon_runner.h"
#include "store/db.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using daemon_main::testing::DaemonRun;
using daemon_main::testing::TempHome;

namespace {

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!daemon_main::testing::can_isolate_network()) {
      GTEST_SKIP() << "needs root to run the service in a network namespace";
    }
    ASSERT_FALSE(home_.path().empty());
  }

  daemon_main::testing::RunOptions opts() const { return {home_.path(), {}, std::nullopt}; }
  std::string dir() const { return home_.support_dir(); }
  std::string sock() const { return dir() + "/zr.sock"; }
  std::string q(const std::string& p) const { return "\"" + p + "\""; }

  static bool connects(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
  }

  // Waits until the service accepts on its socket.
  bool wait_serving(std::chrono::milliseconds timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (connects(sock())) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  static std::string mode_string(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return "missing";
    std::string s = S_ISSOCK(st.st_mode) ? "s" : S_ISDIR(st.st_mode) ? "d" : "-";
    const char* rwx = "rwxrwxrwx";
    for (int i = 0; i < 9; ++i) s += (st.st_mode & (0400 >> i)) ? rwx[i] : '-';
    return s;
  }

  // Names of the database's tables or indexes, sorted, comma-separated.
  std::string schema_names(const std::string& type) const {
    auto db = store::Db::open(dir() + "/zr.sqlite", SQLITE_OPEN_READONLY);
    if (!db.ok()) return "<" + db.error().text() + ">";
    auto st = db->prepare("SELECT name FROM sqlite_master WHERE type = ?1 AND name NOT LIKE "
                          "'sqlite_%' ORDER BY name");
    if (!st.ok()) return "<" + st.error().text() + ">";
    st->bind_text(1, type);
    std::string out;
    while (true) {
      auto row = st->step();
      if (!row.ok() || !*row) break;
      if (!out.empty()) out += ",";
      out += st->get_text(0).value();
    }
    return out;
  }

  TempHome home_;
};

TEST_F(ServiceTest, FreshStartWritesItsLinesInOrderAndOwnsItsFiles) {
  DaemonRun run(opts());
  ASSERT_TRUE(wait_serving()) << run.all_text();
  ASSERT_TRUE(run.wait_for_line("listening on"));

  // The lines of the start-up steps, in this order (others may come between).
  const std::vector<std::string> expected = {
      "[zr-daemon] database : " + q(dir() + "/zr.sqlite"),
      "[zr-daemon] socket   : " + q(sock()),
      "[zr-daemon] parent pid " + std::to_string(::getpid()) + "; will exit if it dies",
      "[zr-daemon] listening on " + q(sock()),
  };
  auto lines = run.lines();
  size_t at = 0;
  for (const auto& want : expected) {
    while (at < lines.size() && lines[at] != want) ++at;
    ASSERT_LT(at, lines.size()) << "missing or out of order: " << want << "\n" << run.all_text();
  }

  EXPECT_EQ(mode_string(sock()), "srw-------");
  EXPECT_EQ(mode_string(dir()), "drwx------");
  EXPECT_EQ(mode_string(dir() + "/zr.lock"), "-rw-------");
  EXPECT_EQ(mode_string(dir() + "/zr.sqlite"), "-rw-------");
  EXPECT_EQ(schema_names("table"),
            "incidents,lag_markers,measurements,measurements_1m,sessions,settings");
  EXPECT_EQ(schema_names("index"),
            "idx_incidents_start_ts,idx_lag_markers_session,idx_measurements_ts,"
            "idx_sessions_bundle,idx_sessions_start_ts");

  // Every descriptor the service holds is close-on-exec, so no child it
  // starts inherits the lock, the database or a connection.
  const std::string fd_dir = "/proc/" + std::to_string(run.pid()) + "/fdinfo";
  int checked = 0;
  for (const auto& e : fs::directory_iterator(fd_dir)) {
    const int fd = std::stoi(e.path().filename());
    if (fd <= 2) continue;
    std::ifstream in(e.path());
    std::string key, flags;
    while (in >> key) {
      if (key == "flags:") {
        in >> flags;
        break;
      }
    }
    const unsigned long f = std::stoul(flags, nullptr, 8);
    EXPECT_TRUE(f & 02000000) << "fd " << fd << " -> "
                              << fs::read_symlink("/proc/" + std::to_string(run.pid()) + "/fd/" +
                                                  std::to_string(fd));
    ++checked;
  }
  EXPECT_GE(checked, 2);
}

TEST_F(ServiceTest, SecondInstanceLeavesTheFirstAlone) {
  DaemonRun first(opts());
  ASSERT_TRUE(wait_serving()) << first.all_text();
  DaemonRun second(opts());
  EXPECT_EQ(second.wait_exit(10s), 0);
  EXPECT_EQ(second.all_text(),
            "[zr-daemon] another instance already holds " + q(dir() + "/zr.lock") +
                " — exiting\n");
  EXPECT_TRUE(first.running());
  EXPECT_TRUE(connects(sock()));
}

TEST_F(ServiceTest, TerminationSignalExitsZeroPromptly) {
  DaemonRun run(opts());
  ASSERT_TRUE(wait_serving()) << run.all_text();
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(::kill(run.pid(), SIGTERM), 0);
  EXPECT_EQ(run.wait_exit(5s), 0) << run.all_text();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 2500ms);
  EXPECT_TRUE(run.wait_for_line("[zr-daemon] SIGTERM — flushing and shutting down", 1s));
  // Neither file is removed: the lock vanishes with the process and the
  // next start replaces the socket.
  EXPECT_EQ(mode_string(sock()), "srw-------");
  EXPECT_TRUE(fs::exists(dir() + "/zr.lock"));
}

TEST_F(ServiceTest, StaleSocketIsReplaced) {
  {
    DaemonRun crashed(opts());
    ASSERT_TRUE(wait_serving()) << crashed.all_text();
  }  // SIGKILL: the socket file stays behind
  ASSERT_EQ(mode_string(sock()), "srw-------");
  ASSERT_FALSE(connects(sock()));
  DaemonRun run(opts());
  EXPECT_TRUE(wait_serving()) << run.all_text();
  EXPECT_TRUE(run.running());
}

TEST_F(ServiceTest, NonSocketAtTheSocketPathIsRefusedAndKept) {
  fs::create_directories(dir());
  const std::string elsewhere = home_.path() + "/elsewhere";
  std::ofstream(elsewhere) << "x";
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string kind;
  } cases[] = {
      {"regular file", [&] { std::ofstream(sock()) << "mine"; }, "-"},
      {"directory", [&] { fs::create_directory(sock()); }, "d"},
      {"symbolic link", [&] { fs::create_symlink(elsewhere, sock()); }, "l"},
  };
  for (const auto& c : cases) {
    c.make();
    DaemonRun run(opts());
    EXPECT_EQ(run.wait_exit(10s), 1) << c.name << "\n" << run.all_text();
    auto lines = run.lines();
    ASSERT_FALSE(lines.empty()) << c.name;
    EXPECT_EQ(lines.back(),
              "[zr-daemon] server error: I/O error: refusing to replace non-socket path: " +
                  sock())
        << c.name;
    EXPECT_TRUE(fs::exists(fs::symlink_status(sock()))) << c.name;
    if (c.kind == "l") {
      EXPECT_TRUE(fs::is_symlink(fs::symlink_status(sock())));
    }
    fs::remove(sock());
  }
}

TEST_F(ServiceTest, OverLongHomeFailsCleanly) {
  // The socket path no longer fits a socket address; then no path fits at all.
  struct Case {
    const char* name;
    size_t extra;
    std::string line_start;
  } cases[] = {
      {"socket path too long", 80, "[zr-daemon] server error: I/O error: File name too long"},
      {"folder path too long", 5000, "[zr-daemon] cannot create support dir "},
  };
  for (const auto& c : cases) {
    const std::string home = home_.path() + "/" + std::string(c.extra, 'h');
    auto o = opts();
    o.home = home;
    DaemonRun run(o);
    EXPECT_EQ(run.wait_exit(10s), 1) << c.name << "\n" << run.all_text();
    auto lines = run.lines();
    ASSERT_FALSE(lines.empty()) << c.name;
    EXPECT_EQ(lines.back().rfind(c.line_start, 0), 0u) << c.name << ": " << lines.back();
  }
}

TEST_F(ServiceTest, OrphanedServiceShutsDownWithinFourSeconds) {
  // As a subreaper this test adopts the orphan: its new parent is not 1,
  // which the watch must notice all the same.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  auto o = opts();
  o.bash_script = "\"$ZR_DAEMON\" & sleep 3";
  DaemonRun run(o);
  ASSERT_TRUE(run.wait_for_line("listening on")) << run.all_text();
  EXPECT_EQ(run.wait_exit(10s), 0);  // bash
  const auto parent_gone = std::chrono::steady_clock::now();
  ASSERT_TRUE(run.wait_for_line("[zr-daemon] parent gone — shutting down", 4s)) << run.all_text();
  // The adopted service is now our child: reap it.
  int st = 0;
  pid_t reaped = 0;
  while (std::chrono::steady_clock::now() - parent_gone < 6s) {
    reaped = ::waitpid(-1, &st, WNOHANG);
    if (reaped > 0) break;
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_GT(reaped, 0) << run.all_text();
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  EXPECT_LT(std::chrono::steady_clock::now() - parent_gone, 4500ms);
}

}  // namespace
