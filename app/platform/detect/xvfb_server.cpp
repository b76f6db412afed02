/*
 * Runs Xvfb as a child process and learns over a pipe which display it took. An object exists only
 * once a whole line has arrived, and from then on it owns the child, which its destructor stops
 * and reaps.
 */
#include "platform/detect/xvfb_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace app::detect::sys {

std::unique_ptr<XvfbServer> XvfbServer::start() {
  int out[2];
  if (::pipe(out) != 0) return nullptr;
  const pid_t pid = ::fork();
  if (pid < 0) return nullptr;
  if (pid == 0) {
    ::close(out[0]);
    const int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(devnull, 0);
    ::dup2(devnull, 1);
    ::dup2(devnull, 2);
    // The write end stays open across the exec, so its number can be handed to Xvfb as text.
    const std::string fd = std::to_string(out[1]);
    ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
             "320x240x24", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  // Xvfb writes the display number it took, then a newline.
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    // Waiting in 200 ms slices lets the loop look at the deadline again.
    if (::poll(&p, 1, 200) <= 0) continue;
    char buf[16];
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    // End of file means the child has exited, for instance with 127 when Xvfb could not be run, so
    // the wait ends early.
    if (n <= 0) break;
    number.append(buf, static_cast<size_t>(n));
  }
  ::close(out[0]);
  if (number.find('\n') == std::string::npos) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return nullptr;
  }
  // "99\n" becomes "99", hence display ":99".
  number.resize(number.find('\n'));
  return std::unique_ptr<XvfbServer>(new XvfbServer(pid, ":" + number));
}

XvfbServer::~XvfbServer() {
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

}  // namespace app::detect::sys
