// Real sockets in a network namespace this test makes: the process tree and
// socket tables of /proc give exactly the expected endpoints and choice.
// Root only (it makes a namespace and routes); skips otherwise.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "core/detect/address.h"
#include "core/detect/endpoint_choice.h"
#include "core/detect/endpoint_print.h"
#include "core/detect/process_tree.h"
#include "core/detect/watcher.h"
#include "platform/detect/proc_poll.h"

namespace app::detect::sys {
namespace {

int udpTo(int family, const char* host, uint16_t port) {
  const int s = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (family == AF_INET) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, host, &a.sin_addr);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
  } else {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(port);
    inet_pton(AF_INET6, host, &a.sin6_addr);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
  }
  return s;  // a UDP connect sends nothing
}

// Waits for EOF on `quit`, then leaves without running the test's
// destructors.
[[noreturn]] void park(int quit) {
  char c;
  while (::read(quit, &c, 1) > 0) {
  }
  ::_exit(0);
}

void report(int ready, uint16_t value) {
  if (::write(ready, &value, sizeof value) != sizeof value) ::_exit(3);
}

// The application's root process: a listener, an established pair, UDP to
// a public, a private, a documentation and a loopback address, an
// unconnected UDP socket, IPv6 sockets (one to a mapped IPv4 address), and
// a grandchild with a UDP socket of its own.
[[noreturn]] void applicationRoot(int ready, int quit) {
  // The child first, so it inherits none of the root's sockets.
  if (::fork() == 0) {
    if (::fork() == 0) {
      if (udpTo(AF_INET, "198.18.0.1", 50000) < 0) ::_exit(8);
      report(ready, 1);
      park(quit);
    }
    park(quit);
  }
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(443);
  inet_pton(AF_INET, "198.18.0.1", &server.sin_addr);
  const int on = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0 ||
      ::listen(listener, 4) != 0) {
    ::_exit(4);
  }
  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (::connect(client, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) ::_exit(5);
  const int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (accepted < 0) ::_exit(6);
  sockaddr_in local{};
  socklen_t len = sizeof local;
  ::getsockname(client, reinterpret_cast<sockaddr*>(&local), &len);

  bool ok = udpTo(AF_INET, "198.18.0.1", 3478) >= 0;
  const int unconnected = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ok = ok && unconnected >= 0;
  ok = ok && udpTo(AF_INET, "10.1.2.3", 5000) >= 0;
  ok = ok && udpTo(AF_INET, "192.0.2.10", 5000) >= 0;
  ok = ok && udpTo(AF_INET, "127.0.0.1", 5000) >= 0;
  ok = ok && udpTo(AF_INET6, "::ffff:198.18.0.1", 27015) >= 0;
  ok = ok && udpTo(AF_INET6, "2001:2::1", 3479) >= 0;
  ok = ok && udpTo(AF_INET6, "::ffff:10.1.2.3", 5001) >= 0;
  if (!ok) ::_exit(7);

  report(ready, ntohs(local.sin_port));
  park(quit);
}

class NamespaceEndpoints : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for a network namespace";
    if (::unshare(CLONE_NEWNET) != 0) GTEST_SKIP() << "cannot make a network namespace";
    const char* setup =
        "ip link set lo up && ip addr add 198.18.0.1/32 dev lo && "
        "ip addr add 2001:2::1/128 dev lo && ip route add 10.0.0.0/8 dev lo && "
        "ip route add 192.0.2.0/24 dev lo && ip -6 route add 2001:db8::/32 dev lo";
    ASSERT_EQ(std::system(setup), 0);
  }
  void TearDown() override {
    if (quit_ >= 0) ::close(quit_);
    if (root_ > 0) {
      int status = 0;
      ::waitpid(root_, &status, 0);
    }
  }

  // Starts the application and waits until all its sockets exist; returns
  // the client port of its TCP pair.
  uint16_t startApplication() {
    int ready[2], quit[2];
    EXPECT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(quit, O_CLOEXEC), 0);
    root_ = ::fork();
    if (root_ == 0) {
      ::close(ready[0]);
      ::close(quit[1]);
      applicationRoot(ready[1], quit[0]);
    }
    ::close(ready[1]);
    ::close(quit[0]);
    quit_ = quit[1];
    uint16_t clientPort = 0;
    for (int i = 0; i < 2; ++i) {
      uint16_t v = 0;
      EXPECT_EQ(::read(ready[0], &v, sizeof v), static_cast<ssize_t>(sizeof v));
      if (v != 1) clientPort = v;
    }
    ::close(ready[0]);
    return clientPort;
  }

  pid_t root_ = -1;
  int quit_ = -1;
};

TEST_F(NamespaceEndpoints, ExactlyTheExpectedEndpointsAndChoice) {
  const uint16_t clientPort = startApplication();
  ASSERT_NE(clientPort, 0);

  ProcPoll proc;
  const auto tree = processTree(root_, [&](int32_t pid) { return proc.childPids(pid); });
  ASSERT_EQ(tree.size(), 3u);  // the root, its child, the grandchild
  std::vector<Endpoint> all;
  for (int32_t pid : tree) {
    for (auto& e : proc.remoteEndpoints(pid)) all.push_back(e);
  }
  const std::vector<Endpoint> expected = {
      {"198.18.0.1", 443, Transport::tcp},        {"198.18.0.1", clientPort, Transport::tcp},
      {"198.18.0.1", 3478, Transport::udp},       {"10.1.2.3", 5000, Transport::udp},
      {"192.0.2.10", 5000, Transport::udp},       {"127.0.0.1", 5000, Transport::udp},
      {"198.18.0.1", 27015, Transport::udp},      {"2001:2::1", 3479, Transport::udp},
      {"10.1.2.3", 5001, Transport::udp},         {"198.18.0.1", 50000, Transport::udp},
  };
  EXPECT_EQ(all, expected);
  EXPECT_EQ(proc.tablesRead(), 1u);

  std::vector<Endpoint> kept;
  for (const auto& e : all) {
    if (isRoutablePublic(e.host)) kept.push_back(e);
  }
  EXPECT_EQ(kept.size(), 6u);
  const auto choice = bestEndpoint(kept, "lab-game", {}, std::nullopt);
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->host, "198.18.0.1");
  EXPECT_EQ(choice->targetPort, 443u);
  EXPECT_EQ(choice->score, 3 * 35 + 2 * 8 + 100 + 90);
  EXPECT_EQ(choice->transportSummary, "Live UDP traffic · measurable fallback");

  // The watcher confirms it on the second poll.
  struct Snapshot final : PlatformSnapshot {
    ProcPoll& proc;
    int32_t pid;
    Snapshot(ProcPoll& p, int32_t root) : proc(p), pid(root) {}
    std::vector<RunningApp> applications() override {
      return {RunningApp{pid, "lab-game", "Lab Arena", true, {}}};
    }
    std::optional<int32_t> frontmostPid() override { return std::nullopt; }
    std::vector<int32_t> childPids(int32_t p) override { return proc.childPids(p); }
    std::vector<Endpoint> remoteEndpoints(int32_t p) override { return proc.remoteEndpoints(p); }
  };
  Watcher watcher;
  std::vector<std::string> targets;
  watcher.onTarget = [&](const std::string& l, const std::string& h, uint32_t p) {
    targets.push_back(l + " " + h + " " + std::to_string(p));
  };
  for (int i = 0; i < 2; ++i) {
    ProcPoll fresh;
    Snapshot snapshot(fresh, root_);
    watcher.poll(snapshot);
  }
  EXPECT_EQ(targets, (std::vector<std::string>{"Lab Arena 198.18.0.1 443"}));
}

}  // namespace
}  // namespace app::detect::sys
