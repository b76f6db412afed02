// zr-echo-floor: the least a prober can do for the service's echo work, so
// that what the service costs per echo can be read against what the echo
// itself costs the machine (the kernel's way out and back is charged to the
// process that sends):
//
//   zr-echo-floor INTERVAL_MS TARGET[@N]...
//
// Every INTERVAL_MS it sends one echo to each TARGET (a TARGET@N only every
// Nth time, as the service echoes its router once a second) from one echo
// socket (the service's own: datagram ICMP, receive stamps, router
// reports), then reads the replies as they come and sleeps in ppoll() until
// the next round. Nothing else: no judgement, no history, no clock but the
// one the sleep needs.
// Runs until SIGTERM or SIGINT; prints one summary line on stderr.
#include <arpa/inet.h>
#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "echo/echo.h"
#include "stamped_icmp.h"
#include "tool_usage.h"

int main(int argc, char** argv) {
  constexpr const char kUsage[] =
      "usage: zr-echo-floor INTERVAL_MS TARGET[@N]...\n"
      "Sends one ICMP echo to each TARGET every INTERVAL_MS (TARGET@N: every Nth time)\n"
      "and reads the replies, doing nothing else: the floor a prober's CPU per echo is\n"
      "read against. Runs until stopped.\n";
  tool::answer_help(argc, argv, kUsage);
  if (argc < 3) tool::refuse("zr-echo-floor", kUsage, "an interval and at least one target are needed");
  const int interval_ms = std::atoi(argv[1]);
  if (interval_ms <= 0) tool::refuse("zr-echo-floor", kUsage, std::string("bad interval ") + argv[1]);
  struct Target {
    zr::probe::Ipv4 address;
    long every;
  };
  std::vector<Target> targets;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto at = arg.find('@');
    const long every = at == std::string::npos ? 1 : std::atol(arg.c_str() + at + 1);
    in_addr a{};
    if (every <= 0 || inet_pton(AF_INET, arg.substr(0, at).c_str(), &a) != 1) {
      tool::refuse("zr-echo-floor", kUsage, "bad target " + arg);
    }
    targets.push_back({ntohl(a.s_addr), every});
  }
  // Stopped between rounds or inside a wait, never lost between the two.
  const sigset_t stop_mask = zr::lab::block_stop_signals();

  int error = 0;
  auto socket = zr::probe::EchoSocket::open(&error);
  if (!socket.valid()) {
    std::fprintf(stderr, "zr-echo-floor: echo socket refused (errno %d)\n", error);
    return 1;
  }
  using clock = std::chrono::steady_clock;
  const auto interval = std::chrono::milliseconds(interval_ms);
  auto next = clock::now();
  uint16_t seq = 0;
  long round = 0, sent = 0, answered = 0;
  while (!zr::lab::stop_requested) {
    size_t unanswered = 0;
    for (const auto& t : targets) {
      if (round % t.every == 0 && socket.send(t.address, seq) == 0) ++unanswered;
    }
    ++round;
    sent += static_cast<long>(unanswered);
    ++seq;
    next += interval;
    // Replies are read as they come; once the round's are in, the prober
    // sleeps to the next round (a reply that is late or lost costs a wake).
    while (!zr::lab::stop_requested) {
      while (unanswered > 0) {
        const auto got = socket.receive();
        if (!got) break;
        if (got->echo_reply && got->id == socket.id()) {
          --unanswered;
          ++answered;
        }
      }
      const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(next - clock::now()).count();
      if (left <= 0) break;
      pollfd p{socket.fd(), static_cast<short>(unanswered > 0 ? POLLIN : 0), 0};
      const timespec until{static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
      ppoll(&p, 1, &until, &stop_mask);
    }
  }
  std::fprintf(stderr, "zr-echo-floor: %ld echoes sent, %ld answered\n", sent, answered);
  return 0;
}
