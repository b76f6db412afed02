#include "daemon_main/shutdown.h"

#include <unistd.h>

#include <cstdio>

#include "daemon_main/unix_listener.h"

namespace zr::daemon_main {

void flush_and_exit(const QueueFinalWrites& queue, std::chrono::milliseconds wait) {
  std::future<void> ack;
  try {
    ack = queue();
  } catch (...) {
    // A failure to queue must not keep the process alive.
  }
  if (ack.valid()) ack.wait_for(wait);
  // A socket file left behind would name a service that has gone.
  remove_own_socket();
  exit_now(0);
}

void exit_now(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(status);
}

}  // namespace zr::daemon_main
