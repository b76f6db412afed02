/*
 * Runs the service, or a bash script around it, as a child in its own network namespace and
 * collects its standard error for tests. The constructor prepares program, environment and
 * arguments, forks, and starts a thread that splits the pipe into lines with arrival times. That
 * thread and the querying methods share the lines and the end-of-file flag under one mutex, and a
 * condition variable wakes waiters. wait_exit reaps the child and keeps its status, which tells
 * the destructor whether there is still a process to kill.
 */
#include "daemon_main/testing/daemon_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

extern char** environ;

namespace zr::daemon_main::testing {

std::string daemon_path() {
  // An empty variable counts as unset.
  if (const char* other = std::getenv("ZR_DAEMON_UNDER_TEST"); other != nullptr && *other != '\0') return other;
  return ZR_DAEMON_PATH;
}

bool can_isolate_network() {
  if (::geteuid() != 0) return false;
  pid_t pid = ::fork();
  // Tried in a throwaway child, so the test process keeps its own network namespace.
  if (pid == 0) ::_exit(::unshare(CLONE_NEWNET) == 0 ? 0 : 1);
  int st = 0;
  ::waitpid(pid, &st, 0);
  return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

TempHome::TempHome() {
  char tmpl[] = "/tmp/zrh.XXXXXX";
  if (::mkdtemp(tmpl) != nullptr) path_ = tmpl;
}

TempHome::~TempHome() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

namespace {

// Runs in the forked child, so only plain system calls: a namespace of its
// own with loopback up and unprivileged ICMP echo allowed.
bool isolate_network() {
  if (::unshare(CLONE_NEWNET) != 0) return false;
  int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  ifreq ifr{};
  std::strcpy(ifr.ifr_name, "lo");
  bool ok = ::ioctl(s, SIOCGIFFLAGS, &ifr) == 0;
  // The flags just read are extended, not replaced, so those already set on the interface survive.
  ifr.ifr_flags |= IFF_UP | IFF_RUNNING;
  ok = ok && ::ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
  ::close(s);
  int fd = ::open("/proc/sys/net/ipv4/ping_group_range", O_WRONLY | O_CLOEXEC);
  // A missing file is tolerated, but a failed write to an existing one fails the set-up.
  if (fd >= 0) {
    const char range[] = "0 2147483647\n";
    ok = ok && ::write(fd, range, sizeof range - 1) > 0;
    ::close(fd);
  }
  return ok;
}

}  // namespace

DaemonRun::DaemonRun(RunOptions options) : wraps_(options.bash_script.has_value()) {
  std::string prog = daemon_path();
  if (options.uid) {
    char tmpl[] = "/tmp/zrd.XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) return;
    copy_dir_ = tmpl;
    std::error_code ec;
    // mkdtemp creates the folder with mode 0700, which the child could not enter after switching
    // to another user.
    std::filesystem::permissions(copy_dir_, std::filesystem::perms(0755), ec);
    const std::string copy = copy_dir_ + "/zr-daemon";
    if (!std::filesystem::copy_file(prog, copy, ec)) return;
    prog = copy;
  }
  // Everything the child needs is built before fork.
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string kv(*e);
    // The caller's XDG folders would put every run's files in one place.
    if (kv.rfind("HOME=", 0) == 0 || kv.rfind("ZR_", 0) == 0 || kv.rfind("XDG_DATA_HOME=", 0) == 0 ||
        kv.rfind("XDG_RUNTIME_DIR=", 0) == 0) {
      continue;
    }
    env_strings.push_back(kv);
  }
  env_strings.push_back("HOME=" + options.home);
  // Every outside target points at loopback inside the namespace.
  env_strings.push_back("ZR_TARGET=127.0.0.1");
  env_strings.push_back("ZR_CONTROL_A=127.0.0.1");
  env_strings.push_back("ZR_CONTROL_B=127.0.0.2");
  env_strings.push_back("ZR_DNS_HOST=localhost");
  env_strings.push_back("ZR_DAEMON=" + prog);
  for (auto& e : options.env) env_strings.push_back(e);
  // These pointers lead into env_strings, so nothing may be added to it from here on.
  std::vector<char*> envp;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::string bash = "/bin/bash", dash_c = "-c", script = options.bash_script.value_or("");
  std::vector<char*> argv;
  if (options.bash_script) {
    argv = {bash.data(), dash_c.data(), script.data(), nullptr};
  } else {
    argv = {prog.data(), nullptr};
  }

  int fds[2];
  // Close-on-exec removes both original ends at execve; the duplicate on standard error does not
  // inherit the flag and stays open.
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(fds[1], STDERR_FILENO);
    int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(devnull, STDIN_FILENO);
    ::dup2(devnull, STDOUT_FILENO);
    if (!isolate_network()) ::_exit(126);
    // Groups go before the user, since after setuid the child may no longer change them; isolation
    // comes first because it needs root as well.
    if (options.gid && (::setgroups(0, nullptr) != 0 || ::setgid(*options.gid) != 0)) ::_exit(125);
    if (options.uid && ::setuid(*options.uid) != 0) ::_exit(125);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  // With the parent's write end closed, the reader meets end of file once no process holds the
  // pipe for writing.
  reader_ = std::thread([this, fd = fds[0]] { read_loop(fd); });
}

DaemonRun::~DaemonRun() {
  // A child already reaped is left alone, as its pid may belong to another process by now.
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    int st;
    ::waitpid(pid_, &st, 0);
  }
  if (reader_.joinable()) reader_.join();
  std::error_code ec;
  if (!copy_dir_.empty()) std::filesystem::remove_all(copy_dir_, ec);
}

void DaemonRun::read_loop(int fd) {
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // Locked only after read returns, so a quiet service does not block the querying methods.
    std::lock_guard<std::mutex> lock(mu_);
    if (n <= 0) {
      eof_ = true;
      cv_.notify_all();
      break;
    }
    partial_.append(buf, static_cast<size_t>(n));
    size_t pos;
    // Lines completed by the same read share one arrival time. If "ab\ncd" arrives, "ab" is stored
    // and "cd" waits in partial_ for its newline.
    const auto now = Clock::now();
    while ((pos = partial_.find('\n')) != std::string::npos) {
      lines_.push_back(partial_.substr(0, pos));
      arrived_.push_back(now);
      partial_.erase(0, pos + 1);
    }
    cv_.notify_all();
  }
  ::close(fd);
}

bool DaemonRun::wait_for_line(const std::string& needle, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mu_);
  // End of file ends the wait early too, so the second scan, still under the lock, decides whether
  // the line really came. Lines from before the call count.
  return cv_.wait_for(lock, timeout, [&] {
    for (const auto& l : lines_) {
      if (l.find(needle) != std::string::npos) return true;
    }
    return eof_;
  }) && [&] {
    for (const auto& l : lines_) {
      if (l.find(needle) != std::string::npos) return true;
    }
    return false;
  }();
}

std::optional<DaemonRun::Clock::time_point> DaemonRun::line_time(const std::string& needle) {
  std::lock_guard<std::mutex> lock(mu_);
  // lines_ and arrived_ grow together, so one index serves both; the first match wins.
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].find(needle) != std::string::npos) return arrived_[i];
  }
  return std::nullopt;
}

std::vector<std::string> DaemonRun::lines() {
  std::lock_guard<std::mutex> lock(mu_);
  return lines_;
}

std::string DaemonRun::all_text() {
  std::string out;
  for (const auto& l : lines()) out += l + "\n";
  return out;
}

int DaemonRun::wait_exit(std::chrono::milliseconds timeout) {
  // A child can be reaped only once, so later calls answer from the stored status.
  if (status_) return *status_;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    int st = 0;
    pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      exited_at_ = Clock::now();
      // Death by signal is reported as a shell does: SIGKILL, signal 9, gives 137.
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      // The service's last lines may still be in the pipe; a wrapper's
      // children may hold it open longer, so that case does not wait.
      if (!wraps_) {
        std::unique_lock<std::mutex> lock(mu_);
        cv_.wait_for(lock, std::chrono::seconds(2), [&] { return eof_; });
      }
      return *status_;
    }
    // Checked after waitpid, so a zero time-out still polls once.
    if (Clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Not a pure query: if the child has ended, this reaps it and records its status.
bool DaemonRun::running() { return wait_exit(std::chrono::milliseconds(0)) == -1; }

}  // namespace zr::daemon_main::testing
