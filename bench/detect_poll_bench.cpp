// One poll of the realtime watcher over 300 processes and 2,000 sockets:
// three candidate applications of 100 processes each (their trees, stat
// files, descriptors and the socket tables of their namespace) and twenty
// ordinary windowed applications, decided by the watcher's core.
//
//   FixtureTree/1  a /proc look-alike with task children files
//   FixtureTree/0  the same without them (one stat scan per poll, as on
//                  kernels built without those files)
//   LiveProcesses  300 real processes holding 2,000 real sockets in a
//                  network namespace the benchmark makes (root only)
//
// The figure that counts is the median CPU time per poll.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include "benchmark_args.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/detect/watcher.h"
#include "platform/detect/app_directory.h"
#include "platform/detect/proc_poll.h"

namespace {

namespace fs = std::filesystem;
using namespace app::detect;
using namespace app::detect::sys;

// The live tree takes its shape from these, but FixtureTree spells out 1 + 9 + 90 by hand, so a
// new kProcessesPerApp has to be carried over there too.
constexpr int kApps = 3;
constexpr int kProcessesPerApp = 100;
constexpr int kSockets = 2000;
constexpr int kPlainApps = 20;

// The three candidates' desktop entries.
fs::path desktopDir(const fs::path& base) {
  const fs::path dir = base / "applications";
  fs::create_directories(dir);
  // StartupWMClass=LabGame<a> is the text both trees put in their roots' window hints, so the two
  // must change together.
  for (int a = 0; a < kApps; ++a) {
    std::ofstream(dir / ("lab-game-" + std::to_string(a) + ".desktop"))
        << "[Desktop Entry]\nName=Lab Game " << a << "\nStartupWMClass=LabGame" << a
        << "\nCategories=Game;\n";
  }
  return dir;
}

std::string hexWord(const char* dotted) {
  in_addr a{};
  inet_pton(AF_INET, dotted, &a);
  char text[16];
  std::snprintf(text, sizeof text, "%08X", a.s_addr);  // host order, as the kernel prints it
  return text;
}

// The inode, the tenth field, ties a line to a socket:[inode] link in some fd folder. State 1 is
// an established connection. Local ports stay between 40000 and 59999, so they fit four hex
// digits.
std::string row(int slot, const std::string& remote, int port, int state, uint64_t inode) {
  char line[256];
  std::snprintf(line, sizeof line,
                "%5d: 0100000A:%04X %s:%04X %02X 00000000:00000000 00:00000000 00000000  1000        0 "
                "%llu 2 0000000000000000 20 4 30 10 -1\n",
                slot, 40000 + slot % 20000, remote.c_str(), port, state,
                static_cast<unsigned long long>(inode));
  return line;
}

struct FixtureTree {
  fs::path base;
  std::vector<AppWindow> windows;

  explicit FixtureTree(bool taskChildren) {
    // /dev/shm is held in memory, which keeps disk speed out of the figures where it exists.
    base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    base /= "detect-bench-" + std::to_string(::getpid()) + (taskChildren ? "-t" : "-s");
    // create_symlink throws when the name is taken, so leftovers under the same name must go
    // first.
    fs::remove_all(base);
    const fs::path proc = base / "proc";
    const fs::path net = base / "net";
    fs::create_directories(net);
    desktopDir(base);

    auto process = [&](int pid, int ppid, const std::string& comm, const std::string& exe) {
      const fs::path dir = proc / std::to_string(pid);
      fs::create_directories(dir / "fd");
      fs::create_directories(dir / "ns");
      // The 22nd field, the start time, is 1000 + pid, so it differs for every process.
      std::ofstream(dir / "stat") << pid << " (" << comm << ") S " << ppid
                                  << " 1 1 0 -1 4194560 100 0 0 0 5 3 0 0 20 0 4 0 " << 1000 + pid
                                  << " 100000 200 0 0 0 0 0 0 0 0 0 0 0 0 17 0 0 0 0 0 0\n";
      std::ofstream(dir / "cgroup") << "0::/user.slice/app.slice/session.scope\n";
      std::ofstream(dir / "environ") << "HOME=/home/ana";
      fs::create_symlink(exe, dir / "exe");
      // Every process names the same namespace and links to the same net folder, so one set of
      // socket tables serves them all.
      fs::create_symlink("net:[4026531840]", dir / "ns" / "net");
      fs::create_symlink(net, dir / "net");
      fs::create_directories(dir / "task" / std::to_string(pid));
    };
    // Each application: a root, 9 children, each with 10 grandchildren
    // (1 + 9 + 90 = 100).
    std::vector<int> treePids;
    for (int a = 0; a < kApps; ++a) {
      const int root = 1000 + a * 1000;
      process(root, 1, "game", "/opt/lab/game");
      treePids.push_back(root);
      std::string rootChildren;
      for (int c = 0; c < 9; ++c) {
        // A worker and its ten helpers take 11 pids in a row: under root 1000 the first worker is
        // 1001 with helpers 1002 to 1011, the next is 1012, and the last helper is 1099.
        const int child = root + 1 + c * 11;
        process(child, root, "worker", "/opt/lab/game");
        treePids.push_back(child);
        rootChildren += std::to_string(child) + " ";
        std::string grandChildren;
        for (int g = 0; g < 10; ++g) {
          const int grandchild = child + 1 + g;
          process(grandchild, child, "helper", "/opt/lab/helper");
          treePids.push_back(grandchild);
          grandChildren += std::to_string(grandchild) + " ";
        }
        if (taskChildren) {
          std::ofstream(proc / std::to_string(child) / "task" / std::to_string(child) / "children")
              << grandChildren;
        }
      }
      if (taskChildren) {
        std::ofstream(proc / std::to_string(root) / "task" / std::to_string(root) / "children")
            << rootChildren;
      }
      windows.push_back(AppWindow{root, 0, WindowHints{"LabGame" + std::to_string(a), "", ""}, true});
    }
    for (int p = 0; p < kPlainApps; ++p) {
      const int pid = 9000 + p;
      process(pid, 1, "plain", "/usr/bin/plain-" + std::to_string(p));
      windows.push_back(AppWindow{pid, 0, WindowHints{"Plain" + std::to_string(p), "", ""}, true});
    }
    // The kernel shows an empty children file for a process without children. Roots and workers
    // already have theirs, so this adds the helpers' files and leaves the others untouched.
    if (taskChildren) {
      for (int pid : treePids) {
        const fs::path f = proc / std::to_string(pid) / "task" / std::to_string(pid) / "children";
        if (!fs::exists(f)) std::ofstream(f) << "";
      }
    }

    // 2,000 sockets of the trees, a fifth of them TCP to port 443, spread
    // over public and private hosts; plus 1,000 sockets of other processes.
    std::string tcp = "  sl  local_address rem_address   st tx_queue rx_queue\n", udp = tcp;
    for (int i = 0; i < kSockets; ++i) {
      // The sockets go round the 300 pids in turn. 2000 is 6 * 300 + 200, so processes of the
      // first two applications hold 7 each and those of the third hold 6.
      const int owner = treePids[static_cast<size_t>(i) % treePids.size()];
      const uint64_t inode = 500000 + static_cast<uint64_t>(i);
      // Roots are 1000, 2000 and 3000 with pids up to root + 99, so pid 2042 gives application 1.
      const int app = (owner / 1000) - 1;
      const std::string host = i % 7 == 0 ? "10.0.0." + std::to_string(i % 200 + 1)
                                          : "198.18." + std::to_string(app) + "." + std::to_string(i % 40 + 1);
      if (i % 5 == 0) {
        tcp += row(i, hexWord(host.c_str()), 443, 1, inode);
      } else {
        udp += row(i, hexWord(host.c_str()), 3000 + i % 100, 1, inode);
      }
      fs::create_symlink("socket:[" + std::to_string(inode) + "]",
                         proc / std::to_string(owner) / "fd" / std::to_string(10 + i));
    }
    // Inodes from 900000 up have no link in any fd folder, so these lines have no owner in the
    // tree but still lengthen the tables, to 900 TCP and 2,100 UDP lines.
    for (int i = 0; i < 1000; ++i) {
      (i % 2 ? tcp : udp) += row(kSockets + i, hexWord("192.168.1.20"), 8000 + i, 1, 900000 + i);
    }
    std::ofstream(net / "tcp") << tcp;
    std::ofstream(net / "udp") << udp;
    std::ofstream(net / "tcp6") << "  sl  local_address remote_address st\n";
    std::ofstream(net / "udp6") << "  sl  local_address remote_address st\n";
  }
  // remove_all deletes symbolic links without following them, so the targets of the exe links are
  // left alone.
  ~FixtureTree() { fs::remove_all(base); }
};

// The directory and the watcher live across all polls, while ProcPoll and the snapshot are built
// anew in each one, so their construction is part of the measured time.
void runPolls(benchmark::State& state, const std::string& procRoot, const fs::path& desktop,
              const std::vector<AppWindow>& windows) {
  AppDirectory directory(procRoot, DesktopIndex({desktop.string()}, ""));
  Watcher watcher;
  auto poll = [&] {
    ProcPoll proc(procRoot);
    auto apps = directory.resolve(windows, proc);
    LinuxSnapshot snapshot(std::move(apps), std::nullopt, proc);
    watcher.poll(snapshot);
  };
  // The steady state: identities known, the endpoint confirmed.
  poll();
  poll();
  if (!watcher.activeTarget()) {
    state.SkipWithError("no endpoint confirmed");
    return;
  }
  for (auto _ : state) {
    poll();
    benchmark::DoNotOptimize(watcher.activeTarget());
  }
}

void FixtureTree(benchmark::State& state) {
  // The benchmark function hides the struct of the same name, hence the struct keyword here.
  // Writing and removing the tree both fall outside the timed loop.
  struct FixtureTree tree(state.range(0) != 0);
  runPolls(state, (tree.base / "proc").string(), tree.base / "applications", tree.windows);
}
BENCHMARK(FixtureTree)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Repetitions(9)
    ->ReportAggregatesOnly(true);

// ---- real processes and sockets ----

int udpTo(const std::string& host, uint16_t port) {
  // Connecting a datagram socket only fixes its peer, which makes the kernel list the remote
  // address with state 1. It still needs a route to the host, which LiveTree::start() adds.
  const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, host.c_str(), &a.sin_addr);
  ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);  // sends nothing
  return s;
}

// The connect returns once the kernel has put the connection in the listen queue, so a process can
// report ready before the parent accepts anything.
int tcpTo(const sockaddr_in& server) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  ::connect(s, reinterpret_cast<const sockaddr*>(&server), sizeof server);
  return s;
}

struct LiveTree {
  std::vector<pid_t> roots;
  std::vector<AppWindow> windows;
  // -1 marks an end that is not open yet, so the destructor also works after start() has failed
  // early.
  int quit[2] = {-1, -1};
  int listener = -1;
  std::vector<int> accepted;
  fs::path desktop;

  bool start() {
    // Each run gets a fresh namespace, so the address, routes and port 443 of an earlier run
    // cannot clash with it. The forked processes inherit it.
    if (::geteuid() != 0 || ::unshare(CLONE_NEWNET) != 0) return false;
    if (std::system("ip link set lo up && ip addr add 198.18.0.1/32 dev lo && "
                    "ip route add 198.18.0.0/15 dev lo && ip route add 10.0.0.0/8 dev lo") != 0) {
      return false;
    }
    desktop = fs::temp_directory_path() / ("detect-bench-live-" + std::to_string(::getpid()));
    desktopDir(desktop);
    listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(443);
    inet_pton(AF_INET, "198.18.0.1", &server.sin_addr);
    // The listener must be up before the first fork. 400 of the 2,000 sockets are TCP and may all
    // be queued at once, below the 1,024 asked for.
    if (::bind(listener, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0 ||
        ::listen(listener, 1024) != 0 || ::pipe(quit) != 0) {
      return false;
    }
    int ready[2];
    if (::pipe(ready) != 0) return false;
    int made = 0;
    for (int a = 0; a < kApps; ++a) {
      const pid_t root = ::fork();
      if (root == 0) {
        ::close(quit[1]);
        // The root makes 99 children, then every process opens its share
        // of the sockets and waits.
        int c = 0;
        // Only the root keeps looping; each child leaves with its own k, and the root keeps c = 0.
        // The tree is flat, 1 + 99, and index runs from 0 to 299 over the three applications.
        for (int k = 1; k < kProcessesPerApp; ++k) {
          if (::fork() == 0) {
            c = k;
            break;
          }
        }
        const int index = a * kProcessesPerApp + c;
        const int share = kSockets / (kApps * kProcessesPerApp) +
                          (index < kSockets % (kApps * kProcessesPerApp) ? 1 : 0);
        for (int k = 0; k < share; ++k) {
          const int n = index * 7 + k;
          const std::string host = n % 7 == 0 ? "10.0.0." + std::to_string(n % 200 + 1)
                                              : "198.18." + std::to_string(a) + "." + std::to_string(n % 40 + 1);
          if (n % 5 == 0) {
            tcpTo(server);
          } else {
            udpTo(host, static_cast<uint16_t>(3000 + n % 100));
          }
        }
        char one = 1;
        if (::write(ready[1], &one, 1) != 1) ::_exit(1);
        // Nothing is ever written to quit: the read blocks until the last write end closes, then
        // returns 0. Each root closes its copy before forking; otherwise the processes would keep
        // one another waiting.
        while (::read(quit[0], &one, 1) > 0) {
        }
        ::_exit(0);
      }
      roots.push_back(root);
      windows.push_back(AppWindow{root, 0, WindowHints{"LabGame" + std::to_string(a), "", ""}, true});
    }
    ::close(ready[1]);
    ::close(quit[0]);
    // Accept the TCP connections as they come, until every process is ready.
    while (made < kApps * kProcessesPerApp) {
      char one;
      if (::read(ready[0], &one, 1) == 1) ++made;
    }
    ::close(ready[0]);
    // The connections are already queued here. Each accept takes one, and 200 ms without another
    // ends the loop. The descriptors are kept so that the connections stay established during the
    // polls.
    for (;;) {
      struct timeval tv {0, 200000};
      ::setsockopt(listener, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      const int c = ::accept(listener, nullptr, nullptr);
      if (c < 0) break;
      accepted.push_back(c);
    }
    return true;
  }
  ~LiveTree() {
    // This close releases the processes, so it must come before the wait, which would otherwise
    // never end. waitpid sees just the three roots; the other processes are the roots' children.
    if (quit[1] >= 0) ::close(quit[1]);
    while (::waitpid(-1, nullptr, 0) > 0) {
    }
    // Each run forks anew: nothing of this one may leak into the next.
    for (int c : accepted) ::close(c);
    if (listener >= 0) ::close(listener);
    if (!desktop.empty()) fs::remove_all(desktop);
  }
};

void LiveProcesses(benchmark::State& state) {
  LiveTree tree;
  if (!tree.start()) {
    state.SkipWithError("needs root for a network namespace");
    for (auto _ : state) {
    }
    return;
  }
  runPolls(state, "/proc", tree.desktop / "applications", tree.windows);
}
BENCHMARK(LiveProcesses)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace

ZR_BENCHMARK_MAIN()
