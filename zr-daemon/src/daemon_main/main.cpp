// zr-daemon: the monitoring service. Takes no arguments: it answers
// --help and refuses anything else before it touches a file or the network.
#include <linux/close_range.h>
#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "daemon_main/service.h"

namespace {

constexpr const char kUsage[] =
    "usage: zr-daemon\n"
    "The Korvanelle monitoring service: probes the connection every 200 ms, judges\n"
    "where a fault lies, keeps the history and answers the application on its socket.\n"
    "The application Korvanelle starts it; it takes no options.\n"
    "Files: the history in $XDG_DATA_HOME/Korvanelle (~/.local/share/Korvanelle),\n"
    "the socket and the lock in $XDG_RUNTIME_DIR/Korvanelle (else beside the history).\n"
    "  -h, --help  show this text\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    const bool help = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0;
    if (help && argc == 2) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    std::fprintf(stderr, "zr-daemon: unknown argument %s\n", argv[help ? 2 : 1]);
    std::fputs(kUsage, stderr);
    return 2;
  }
  // Standard error is a pipe to the application: when it dies, the write of
  // the shutdown line must not end the service before its final flush.
  ::signal(SIGPIPE, SIG_IGN);
  // Large buffers (the samples a history answer reads, SQLite's sorter)
  // come from the heap and stay there when freed, until the release after
  // a quiet spell (or a retention sweep with no history being looked at)
  // trims it. Mapped and unmapped afresh for each request, they cost every
  // answer a page fault per page touched, a large share of a week report's
  // time.
  // Both thresholds are fixed: left to itself, glibc moves them after the
  // first large free.
  ::mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
  ::mallopt(M_TRIM_THRESHOLD, 2 * 1024 * 1024);
  // One heap for every thread. Left to itself glibc gives each thread that
  // allocates while another does an arena of its own, up to eight per CPU,
  // and the free memory held in each stays resident: the service crept up
  // minute by minute, for hours, as one pool thread after another took a job
  // and its arena filled. The threads allocate little and seldom
  // at the same moment, so sharing one heap costs them nothing noticeable.
  ::mallopt(M_ARENA_MAX, 1);
  // The support folder, database, socket and any snapshot are the owner's
  // alone from the moment they are created.
  ::umask(077);
  // Descriptors inherited from whoever started us must not leak further
  // into the children we start (every descriptor we open is close-on-exec
  // already).
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  // Each connection holds a descriptor; use all the system allows.
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
    lim.rlim_cur = lim.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &lim);
  }
  zr::daemon_main::run_service();
}
