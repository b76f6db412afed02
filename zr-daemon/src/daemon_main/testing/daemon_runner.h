// Test tool: runs the built zr-daemon in a network namespace of its own
// (loopback only, so no probe can leave the machine) with a short temporary
// HOME (none of the caller's XDG data or runtime folders), and collects its
// standard error line by line.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "wait_until.h"

namespace zr::daemon_main::testing {

// True when this process may create network namespaces (root); tests that
// run the service skip otherwise.
bool can_isolate_network();

// A fresh folder under /tmp, removed with everything in it at destruction.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  const std::string& path() const { return path_; }
  // Where the service keeps everything under this HOME when no XDG folder is
  // given (DaemonRun passes none of the caller's on).
  std::string support_dir() const { return path_ + "/.local/share/Korvanelle"; }

 private:
  std::string path_;
};

struct RunOptions {
  std::string home;
  // Extra NAME=value entries for the environment.
  std::vector<std::string> env;
  // When set, run `/bin/bash -c script` instead of the service itself; the
  // script finds the service's path in $ZR_DAEMON.
  std::optional<std::string> bash_script;
  // When set, the process runs as this user and group (taken after the
  // namespace is made), so that file permissions apply as they do to users.
  // It then runs a copy of the service in a folder anyone may enter: the
  // build tree may lie under a folder only root can (/root, a 0700 home).
  std::optional<uid_t> uid = std::nullopt;
  std::optional<gid_t> gid = std::nullopt;
};

class DaemonRun {
 public:
  using Clock = std::chrono::steady_clock;

  explicit DaemonRun(RunOptions options);
  // Kills the process (SIGKILL) if it still runs and reaps it.
  ~DaemonRun();

  pid_t pid() const { return pid_; }

  // Waits until a line containing `needle` was written; false on time-out.
  bool wait_for_line(const std::string& needle, std::chrono::milliseconds timeout = testwait::kGenerous);
  // Every line written so far.
  std::vector<std::string> lines();
  // When the first line containing `needle` arrived here, if one did.
  std::optional<Clock::time_point> line_time(const std::string& needle);
  std::string all_text();

  // Waits for the process to end; its exit code, or -1 on time-out,
  // 128+N when a signal N ended it.
  int wait_exit(std::chrono::milliseconds timeout);
  bool running();
  // When wait_exit saw the process gone (10 ms polls), if it did.
  std::optional<Clock::time_point> exited_at() const { return exited_at_; }

 private:
  void read_loop(int fd);

  bool wraps_ = false;
  std::string copy_dir_;  // holds the copy of the service run as a user
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::optional<Clock::time_point> exited_at_;
  std::thread reader_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::string partial_;
  std::vector<std::string> lines_;
  std::vector<Clock::time_point> arrived_;  // one per line
  bool eof_ = false;
};

// Path of the service executable under test: the one built with these
// tests, or $ZR_DAEMON_UNDER_TEST when set (to measure another build).
std::string daemon_path();

}  // namespace zr::daemon_main::testing
