// The tracked endpoint's probe task against the lab.
#include "lab.h"
#include "echo/echo.h"
#include "probe/server_probe.h"
#include "runtime/runtime.h"
#include "wait_until.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

zr::probe::ServerAddress v4(const char* text, uint16_t port = 0) {
  zr::probe::ServerAddress a;
  uint32_t n = htonl(*zr::probe::parse_ipv4(text));
  std::memcpy(a.bytes.data(), &n, 4);
  a.port = port;
  return a;
}

zr::probe::ServerAddress v6_loopback(uint16_t port) {
  zr::probe::ServerAddress a;
  a.v6 = true;
  a.bytes[15] = 1;
  a.port = port;
  return a;
}

// A listening TCP socket on loopback; connects complete in the backlog.
struct Listener {
  int fd = -1;
  uint16_t port = 0;
  explicit Listener(bool v6) {
    fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage ss{};
    socklen_t len;
    if (v6) {
      auto* s6 = reinterpret_cast<sockaddr_in6*>(&ss);
      s6->sin6_family = AF_INET6;
      s6->sin6_addr = in6addr_loopback;
      len = sizeof *s6;
    } else {
      auto* s4 = reinterpret_cast<sockaddr_in*>(&ss);
      s4->sin_family = AF_INET;
      s4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      len = sizeof *s4;
    }
    bind(fd, reinterpret_cast<sockaddr*>(&ss), len);
    listen(fd, 16);
    getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
    port = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port
                    : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
  }
  ~Listener() { close(fd); }
};

class ServerProbe : public lab::LabTest {};

}  // namespace

TEST_F(ServerProbe, EchoFirstThenTcpConnectFallback) {
  zr::runtime::Runtime rt;
  Listener l4(false), l6(true);
  // The endpoint answers ICMP.
  auto rtt = zr::probe::probe_server_once(rt, v4(lab::kServer));
  ASSERT_TRUE(rtt.has_value());
  EXPECT_LT(*rtt, 20.0f);
  // IPv6 never echoes; without a port that is no result, with one the
  // connect's round trip.
  EXPECT_FALSE(zr::probe::probe_server_once(rt, v6_loopback(0)).has_value());
  EXPECT_TRUE(zr::probe::probe_server_once(rt, v6_loopback(l6.port)).has_value());

  // With ICMP refused, an IPv4 endpoint is measured by its TCP port alone.
  ASSERT_EQ(lab::sh("sysctl -qw net.ipv4.ping_group_range='1 0'"), 0);
  EXPECT_TRUE(zr::probe::probe_server_once(rt, v4("127.0.0.1", l4.port)).has_value());
  Listener closed(false);
  uint16_t dead_port = closed.port;
  close(closed.fd);
  closed.fd = -1;
  EXPECT_FALSE(zr::probe::probe_server_once(rt, v4("127.0.0.1", dead_port)).has_value());
  lab::sh("sysctl -qw net.ipv4.ping_group_range='0 2147483647'");
}

TEST_F(ServerProbe, ConnectThatHangsEndsAtItsLimit) {
  // Everything dropped silently at the router: the echo times out, then the
  // connect's SYN goes nowhere.
  ASSERT_EQ(lab::verb("loss 100"), 0);
  zr::runtime::Runtime rt;
  zr::probe::ServerProbeTiming t{1s, 300ms, 300ms};
  auto start = Clock::now();
  EXPECT_FALSE(zr::probe::probe_server_once(rt, v4(lab::kServer, 443), t).has_value());
  auto took = Clock::now() - start;
  EXPECT_GE(took, 590ms);
  EXPECT_LT(took, 1100ms);  // each limit once, not twice
}

// Sockets of this process ("socket:[inode]") with their fdinfo "flags:".
std::map<std::string, unsigned long> socket_flags() {
  std::map<std::string, unsigned long> out;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string target = std::filesystem::read_symlink(e.path(), ec).string();
    if (ec || target.rfind("socket:", 0) != 0) continue;
    std::ifstream in("/proc/self/fdinfo/" + e.path().filename().string());
    std::string key, flags;
    while (in >> key) {
      if (key == "flags:" && in >> flags) out[target] = std::stoul(flags, nullptr, 8);
    }
  }
  return out;
}

TEST_F(ServerProbe, EverySocketOfAProbeIsCloseOnExec) {
  // The echo times out, then a connect hangs long enough to be looked at.
  ASSERT_EQ(lab::verb("loss 100"), 0);
  zr::runtime::Runtime rt;
  const auto before = socket_flags();
  auto probing = std::async(std::launch::async, [&] {
    return zr::probe::probe_server_once(rt, v4(lab::kServer, 443), {1s, 100ms, 1500ms});
  });
  std::map<std::string, unsigned long> fresh;
  while (probing.wait_for(10ms) != std::future_status::ready) {
    for (const auto& [socket, flags] : socket_flags()) {
      if (!before.count(socket)) fresh[socket] = flags;
    }
  }
  EXPECT_FALSE(probing.get().has_value());
  EXPECT_GE(fresh.size(), 2u) << "the echo's and the connect's sockets";
  for (const auto& [socket, flags] : fresh) EXPECT_TRUE(flags & O_CLOEXEC) << socket;
}

TEST_F(ServerProbe, TaskKeepsItsCadenceAndStopsWhenCancelled) {
  zr::runtime::Runtime rt;
  std::mutex mu;
  std::vector<std::pair<Clock::time_point, bool>> results;
  auto sink = [&](std::optional<float> rtt) {
    std::lock_guard lock(mu);
    results.emplace_back(Clock::now(), rtt.has_value());
  };
  auto task = zr::probe::start_server_probe(rt, v4(lab::kServer), sink, {100ms, 250ms, 250ms});
  auto count = [&](bool answered) {
    std::lock_guard lock(mu);
    return std::count_if(results.begin(), results.end(), [&](const auto& r) { return r.second == answered; });
  };
  ASSERT_TRUE(testwait::until([&] { return count(true) >= 3; }));
  ASSERT_EQ(lab::verb("cut"), 0);  // probes now overrun the period
  ASSERT_TRUE(testwait::until([&] { return count(false) >= 3; }));
  size_t at_cancel;
  {
    std::lock_guard lock(mu);
    task.cancel();
    at_cancel = results.size();
  }
  // A window longer than one echo's time-out: at most the echo that was
  // under way still reports.
  std::this_thread::sleep_for(400ms);
  std::lock_guard lock(mu);
  EXPECT_LE(results.size(), at_cancel + 1);
  ASSERT_GE(results.size(), 5u);
  EXPECT_TRUE(results[0].second);
  // Failed probes follow each other back to back (each ~250 ms), never in a
  // burst of catch-up probes.
  int failed = 0;
  for (size_t i = 1; i < results.size(); ++i) {
    if (results[i].second) continue;
    ++failed;
    if (i >= 2 && !results[i - 1].second) {
      EXPECT_GE(results[i].first - results[i - 1].first, 240ms);
    }
  }
  EXPECT_GE(failed, 3);
  EXPECT_LE(failed, 5);
}
