// zr-ping-stamps: iputils ping's round trips to the microsecond (ping itself
// prints 0.1 ms at 10 ms and above). Run it in ping's namespace beside ping:
//
//   zr-ping-stamps
//
// A raw socket there gets a copy of every echo reply with the same kernel
// receive stamp as ping's own socket; the reply's payload carries ping's
// send time. Prints one line per echo reply:
//   IDENTIFIER SEQUENCE STAMP_NS ROUND_TRIP_NS FROM
// STAMP_NS in ns of CLOCK_REALTIME; ROUND_TRIP_NS "-" for replies to other
// probers (payloads without a send time); FROM the address that answered,
// which tells the probers apart where each echoes addresses of its own.
// ping's own figure is ROUND_TRIP_NS / 1000 rounded down (it reads the
// stamp in whole microseconds). Runs until SIGTERM or SIGINT.
#include <arpa/inet.h>

#include <cstdio>
#include <vector>

#include "ping_stamps.h"
#include "stamped_icmp.h"
#include "tool_usage.h"

int main(int argc, char** argv) {
  constexpr const char kUsage[] =
      "usage: zr-ping-stamps\n"
      "Prints ping's round trips to the microsecond, one line per echo reply seen in\n"
      "this namespace: IDENTIFIER SEQUENCE STAMP_NS ROUND_TRIP_NS FROM. Runs until stopped.\n";
  tool::answer_help(argc, argv, kUsage);
  if (argc != 1) tool::refuse("zr-ping-stamps", kUsage, std::string("unknown argument ") + argv[1]);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const sigset_t waiting = zr::lab::block_stop_signals();
  const int fd = zr::lab::open_stamped_icmp();
  if (fd < 0) {
    std::perror("zr-ping-stamps: socket");
    return 1;
  }
  std::vector<uint8_t> buf(65536);
  while (zr::lab::wait_readable(fd, waiting)) {
    while (auto got = zr::lab::receive_stamped(fd, buf, MSG_DONTWAIT)) {
      const auto echo = zr::lab::parse_echo(std::span<const uint8_t>(buf.data(), got->size));
      if (!echo || echo->type != 0) continue;
      const auto sent = zr::lab::ping_sent_ns(echo->payload);
      const auto rtt = sent ? zr::lab::ping_round_trip_ns(*sent, got->stamp_ns) : std::nullopt;
      char from[INET_ADDRSTRLEN] = "?";
      inet_ntop(AF_INET, &echo->src, from, sizeof from);
      std::printf("%u %u %lld ", echo->id, echo->seq, static_cast<long long>(got->stamp_ns));
      if (rtt) {
        std::printf("%lld %s\n", static_cast<long long>(*rtt), from);
      } else {
        std::printf("- %s\n", from);
      }
    }
  }
  return 0;
}
