#include "qt/link/daemon_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>

#include <filesystem>
#include <optional>
#include <fstream>
#include <sstream>

#include "qt/testing/qt_test_support.h"

namespace app::qt {
namespace {

using testing::spinFor;
using testing::spinUntil;

// A stand-in for zr-daemon: a shell script in a temporary folder, which
// also holds the token file and whatever the script writes.
class FakeDaemon : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensureApp();
    char tmpl[] = "/tmp/kvdaemon-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    supervisor_.reset();
    // No child may outlive the test (it would hold the test's output open).
    for (const auto& pid : fileLines("starts")) {
      if (!pid.empty() && pid.find_first_not_of("0123456789") == std::string::npos) {
        ::kill(std::stoi(pid), SIGKILL);
      }
    }
    spinFor(50);
    std::filesystem::remove_all(dir_);
  }

  void script(const std::string& body) {
    std::ofstream(exe()) << "#!/bin/sh\nD=" << dir_ << "\n" << body << "\n";
    ::chmod(exe().c_str(), 0755);
  }
  std::string exe() const { return dir_ + "/zr-daemon"; }
  std::string token() const { return dir_ + "/Korvanelle/stream-token"; }

  DaemonProcess& make() {
    supervisor_ = std::make_unique<DaemonProcess>(QString::fromStdString(exe()), token());
    supervisor_->onLogLine = [this](const std::string& l) {
      lines_.push_back(l);
      times_.push_back(clock_.elapsed());
    };
    clock_.start();
    return *supervisor_;
  }

  std::vector<std::string> fileLines(const std::string& name) const {
    std::ifstream in(dir_ + "/" + name);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
  // The lines with the uptime of "daemon exited" lines replaced by "N",
  // which depends on how busy the machine is.
  std::vector<std::string> normalised() const {
    std::vector<std::string> out;
    for (auto l : lines_) {
      auto at = l.find(") after ");
      if (l.rfind("[app] daemon exited (status ", 0) == 0 && at != std::string::npos) {
        l = l.substr(0, at) + ") after Ns";
      }
      out.push_back(l);
    }
    return out;
  }
  size_t count(const std::string& prefix) const {
    size_t n = 0;
    for (const auto& l : lines_) n += l.rfind(prefix, 0) == 0;
    return n;
  }

  std::string dir_;
  std::unique_ptr<DaemonProcess> supervisor_;
  std::vector<std::string> lines_;
  std::vector<qint64> times_;
  QElapsedTimer clock_;
};

TEST_F(FakeDaemon, CrashLoopBacksOffWithOneLinePairPerAttempt) {
  script("exit 3");
  make().start();
  ASSERT_TRUE(spinUntil([&] { return lines_.size() >= 6; }));
  const std::vector<std::string> expected = {
      "[app] daemon exited (status 3) after Ns", "[app] restarting daemon in 0.5s",
      "[app] daemon exited (status 3) after Ns", "[app] restarting daemon in 1.0s",
      "[app] daemon exited (status 3) after Ns", "[app] restarting daemon in 2.0s"};
  auto got = normalised();
  EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 6), expected);
  // Each relaunch waits at least its announced delay; the upper bounds only
  // catch a delay in the wrong unit, whatever the machine's load.
  EXPECT_GE(times_[2] - times_[1], 480);
  EXPECT_LT(times_[2] - times_[1], testwait::kGenerous.count());
  EXPECT_GE(times_[4] - times_[3], 980);
  EXPECT_LT(times_[4] - times_[3], testwait::kGenerous.count());
  supervisor_->stop();
}

TEST_F(FakeDaemon, ChildGetsTheApplicationsTokenAndTheFileMatches) {
  ::setenv(DaemonProcess::kTokenVariable, "inherited-from-elsewhere", 1);
  script("printf '%s' \"$ZR_STREAM_TOKEN\" > $D/env\nexec sleep 30");
  DaemonProcess& d = make();
  std::string handed;
  d.onStreamToken = [&](const std::string& t) { handed = t; };
  d.start();
  ::unsetenv(DaemonProcess::kTokenVariable);
  ASSERT_TRUE(spinUntil([&] { return !fileLines("env").empty(); }));
  std::string env = fileLines("env").at(0);
  EXPECT_EQ(env.size(), 48u);
  EXPECT_EQ(env, handed);
  std::ifstream in(token());
  std::string stored;
  in >> stored;
  EXPECT_EQ(stored, env);
  struct stat st {};
  ::stat(token().c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  pid_t child = static_cast<pid_t>(d.childPid());
  ASSERT_GT(child, 0);
  d.stop();
  EXPECT_TRUE(spinUntil([&] { return ::kill(child, 0) != 0; })) << "terminated on stop";
  spinFor(700);
  EXPECT_TRUE(lines_.empty()) << "a stopped child's exit is not reported: " << lines_.front();
}

TEST_F(FakeDaemon, StandardErrorArrivesLineByLine) {
  script(
      "printf 'a\\nb' >&2; sleep 0.2; printf 'c\\n' >&2\n"
      "printf 'bad \\377 byte\\r\\n\\n' >&2; printf 'tail' >&2\nexit 0");
  make().start();
  ASSERT_TRUE(spinUntil([&] { return count("[app] restarting") >= 1; }));
  supervisor_->stop();
  const std::vector<std::string> expected = {"a", "bc", "bad \xEF\xBF\xBD byte", "tail",
                                             "[app] daemon exited (status 0) after Ns",
                                             "[app] restarting daemon in 0.5s"};
  EXPECT_EQ(normalised(), expected);
}

TEST_F(FakeDaemon, RestartLaunchesOnlyAfterTheOldChildExited) {
  struct Case {
    const char* name;
    std::string trap;  // how the old child takes the termination signal
    int minMs, maxMs;  // when the new child starts after restart()
  };
  const Case cases[] = {
      // Within the 5 s grace: it did not wait the grace out.
      {"honours the signal", "", 0, 4999},
      {"ignores it: killed after 5 s", "trap '' TERM", 5000,
       5000 + static_cast<int>(testwait::kGenerous.count())},
  };
  for (const auto& c : cases) {
    lines_.clear();
    std::filesystem::remove(dir_ + "/starts");
    // Only the first child takes the signal the case's way.
    script("[ -f $D/starts ] || " + std::string(c.trap.empty() ? ":" : c.trap) +
           "\necho $$ >> $D/starts\nwhile :; do sleep 0.05; done");
    DaemonProcess& d = make();
    d.start();
    ASSERT_TRUE(spinUntil([&] { return fileLines("starts").size() == 1; })) << c.name;
    pid_t old = std::stoi(fileLines("starts")[0]);
    // Started before restart(), so the 5 s grace period is a hard lower
    // bound: no timer may cut it short.
    QElapsedTimer t;
    t.start();
    d.restart();
    ASSERT_TRUE(spinUntil([&] { return fileLines("starts").size() == 2; })) << c.name;
    qint64 took = t.elapsed();
    EXPECT_GE(took, c.minMs) << c.name;
    EXPECT_LE(took, c.maxMs) << c.name;
    EXPECT_NE(::kill(old, 0), 0) << c.name << ": the old child is gone";
    EXPECT_EQ(lines_, (std::vector<std::string>{"[app] restart requested — relaunching daemon"}))
        << c.name;
    d.stop();
    spinFor(100);
  }
}

TEST_F(FakeDaemon, SecondRestartAlsoWaitsForTheExitingChild) {
  // The first child takes 1 s to leave after the signal; each child notes
  // whether the first one was still there when it started.
  script("if [ -f $D/starts ]; then kill -0 $(head -1 $D/starts) 2>/dev/null && echo $$ >> $D/overlap\n"
         "else trap 'echo $$ >> $D/leaving; sleep 1; exit 0' TERM; fi\n"
         "echo $$ >> $D/starts\nwhile :; do sleep 0.05; done");
  DaemonProcess& d = make();
  d.start();
  ASSERT_TRUE(spinUntil([&] { return fileLines("starts").size() == 1; }));
  d.restart();
  // The second restart comes while the first child is on its way out.
  ASSERT_TRUE(spinUntil([&] { return !fileLines("leaving").empty(); }));
  d.restart();
  ASSERT_TRUE(spinUntil([&] { return fileLines("starts").size() == 2; }));
  spinFor(1500);
  EXPECT_EQ(fileLines("starts").size(), 2u) << "one new child for both restarts";
  EXPECT_TRUE(fileLines("overlap").empty()) << "a child started while the old one was exiting";
  EXPECT_EQ(lines_, (std::vector<std::string>{"[app] restart requested — relaunching daemon",
                                              "[app] restart requested — relaunching daemon"}));
  d.stop();
}

TEST_F(FakeDaemon, StopCancelsAPendingRelaunch) {
  script("echo $$ >> $D/starts\nexit 1");
  DaemonProcess& d = make();
  d.start();
  ASSERT_TRUE(spinUntil([&] { return count("[app] restarting daemon in 0.5s") == 1; }));
  d.stop();
  spinFor(1000);
  EXPECT_EQ(fileLines("starts").size(), 1u);
  EXPECT_EQ(lines_.size(), 2u);
}

TEST_F(FakeDaemon, RestartCancelsAPendingRelaunchAndLaunchesAtOnce) {
  // The first child exits at once, later ones keep running.
  script("echo $$ >> $D/starts\n[ $(wc -l < $D/starts) -gt 1 ] && exec sleep 30\nexit 1");
  DaemonProcess& d = make();
  d.start();
  ASSERT_TRUE(spinUntil([&] { return count("[app] restarting daemon in 0.5s") == 1; }));
  d.restart();
  EXPECT_GT(d.childPid(), 0) << "launched at once, not by the pending relaunch";
  ASSERT_TRUE(spinUntil([&] { return fileLines("starts").size() == 2; }));
  spinFor(1000);  // past the cancelled relaunch
  EXPECT_EQ(fileLines("starts").size(), 2u);
  EXPECT_EQ(normalised(), (std::vector<std::string>{"[app] daemon exited (status 1) after Ns",
                                              "[app] restarting daemon in 0.5s",
                                              "[app] restart requested — relaunching daemon"}));
  d.stop();
}

TEST_F(FakeDaemon, TwoStartsLaunchOneChild) {
  script("echo $$ >> $D/starts\nexec sleep 30");
  DaemonProcess& d = make();
  d.start();
  d.start();
  ASSERT_TRUE(spinUntil([&] { return !fileLines("starts").empty(); }));
  spinFor(500);  // a window for a second child
  EXPECT_EQ(fileLines("starts").size(), 1u);
  d.stop();
}

TEST_F(FakeDaemon, MissingExecutableLaunchesAndLogsNothing) {
  DaemonProcess& d = make();  // no script written
  std::string handed;
  d.onStreamToken = [&](const std::string& t) { handed = t; };
  d.start();
  spinFor(700);
  EXPECT_TRUE(lines_.empty());
  EXPECT_EQ(d.childPid(), 0);
  EXPECT_EQ(handed.size(), 48u) << "the token is still handed over";
}

// Why the service is not running, as the user is told: at once for a
// missing or unusable executable, and at every exit of its own with the
// last line it wrote (where it says what went wrong).
TEST_F(FakeDaemon, EveryStopIsReportedWithItsReason) {
  struct Row {
    const char* name;
    std::optional<std::string> body;  // none: no executable at all
    bool executable;
    std::string reason;
  };
  const Row rows[] = {
      {"missing", std::nullopt, false, "zr-daemon was not found next to Korvanelle"},
      {"not executable", "exit 0", false, "zr-daemon next to Korvanelle is not executable"},
      {"exits with a line",
       "echo '[zr-daemon] starting' >&2; echo '[zr-daemon] cannot open database: disk full' >&2; exit 1",
       true, "zr-daemon exited with status 1: [zr-daemon] cannot open database: disk full"},
      {"last line without its break", "printf 'first\\nlast words' >&2; exit 1", true,
       "zr-daemon exited with status 1: last words"},
      {"exits silently", "exit 3", true, "zr-daemon exited with status 3"},
      // Killed after a routine line: how it ended, not that line.
      {"killed by a signal", "echo '[zr-daemon] listening on zr.sock' >&2; kill -9 $$", true,
       "zr-daemon was ended by signal 9 (SIGKILL)"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::filesystem::remove(exe());
    if (r.body) script(*r.body);
    if (!r.executable) ::chmod(exe().c_str(), 0644);
    DaemonProcess& d = make();
    std::vector<std::string> reasons;
    d.onStopped = [&](const std::string& why) { reasons.push_back(why); };
    d.start();
    ASSERT_TRUE(spinUntil([&] { return !reasons.empty(); }));
    EXPECT_EQ(reasons.front(), r.reason);
    d.stop();
  }
}

TEST_F(FakeDaemon, ExitsWeAskedForAreNotReportedAsStops) {
  script("echo $$ >> $D/starts\necho '[zr-daemon] running' >&2\nexec sleep 30");
  DaemonProcess& d = make();
  std::vector<std::string> reasons;
  int starts = 0;
  d.onStopped = [&](const std::string& why) { reasons.push_back(why); };
  d.onStarted = [&] { ++starts; };
  d.start();
  ASSERT_TRUE(spinUntil([&] { return fileLines("starts").size() == 1; }));
  d.restart();
  ASSERT_TRUE(spinUntil([&] { return fileLines("starts").size() == 2; }));
  EXPECT_EQ(starts, 2);
  d.stop();
  spinFor(300);
  EXPECT_TRUE(reasons.empty()) << reasons.front();
}

TEST_F(FakeDaemon, LaunchFailureIsLoggedAndRetriedWithBackOff) {
  // Executable, but exec fails: its interpreter does not exist.
  std::ofstream(exe()) << "#!/nonexistent/interpreter\n";
  ::chmod(exe().c_str(), 0755);
  DaemonProcess& d = make();
  d.start();
  ASSERT_TRUE(spinUntil([&] { return lines_.size() >= 4; }));
  d.stop();
  const std::string failed = "[app] failed to launch daemon: ";
  for (size_t i : {0, 2}) {
    EXPECT_EQ(lines_[i].rfind(failed, 0), 0u) << lines_[i];
    EXPECT_GT(lines_[i].size(), failed.size()) << "carries the platform's error";
  }
  EXPECT_EQ(lines_[1], "[app] restarting daemon in 0.5s");
  EXPECT_EQ(lines_[3], "[app] restarting daemon in 1.0s");
  EXPECT_EQ(d.childPid(), 0);
}

TEST_F(FakeDaemon, KilledChildReportsItsSignal) {
  script("echo $$ >> $D/starts\nwhile :; do sleep 0.05; done");
  DaemonProcess& d = make();
  d.start();
  ASSERT_TRUE(spinUntil([&] { return fileLines("starts").size() == 1; }));
  ::kill(std::stoi(fileLines("starts")[0]), SIGKILL);
  ASSERT_TRUE(spinUntil([&] { return fileLines("starts").size() == 2; }));
  EXPECT_EQ(normalised().at(0), "[app] daemon exited (status 9) after Ns");
  EXPECT_EQ(lines_.at(1), "[app] restarting daemon in 0.5s");
  d.stop();
}

}  // namespace
}  // namespace app::qt
