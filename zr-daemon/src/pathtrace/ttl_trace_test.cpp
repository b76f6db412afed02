#include "pathtrace/ttl_trace.h"

#include <gtest/gtest.h>

#include <vector>

#include "icmp_packets.h"

namespace {

// The echo request's first 8 bytes, as an ICMP error quotes them.
std::vector<uint8_t> quoted_echo(uint8_t type, uint16_t id, uint16_t seq, bool ip_header, size_t len = 8) {
  return testicmp::datagram(type, id, seq, ip_header, len);
}

sock_extended_err icmp_err(uint8_t type, uint8_t origin = SO_EE_ORIGIN_ICMP) {
  sock_extended_err ee{};
  ee.ee_origin = origin;
  ee.ee_type = type;
  return ee;
}

}  // namespace

TEST(TimeExceededMatch, OnlyOurHopsOwnReport) {
  const uint16_t id = 0x1234, seq = zr::pathtrace::trace_seq(3);
  EXPECT_EQ(seq, 0x4003);
  struct {
    const char* name;
    sock_extended_err ee;
    std::vector<uint8_t> quoted;
    bool matches;
  } cases[] = {
      {"ours", icmp_err(11), quoted_echo(8, id, seq, false), true},
      {"ours behind an IPv4 header", icmp_err(11), quoted_echo(8, id, seq, true), true},
      {"another process's echo", icmp_err(11), quoted_echo(8, 0x9999, seq, false), false},
      {"another hop's sequence", icmp_err(11), quoted_echo(8, id, 0x4004, false), false},
      {"unreachable, not time exceeded", icmp_err(3), quoted_echo(8, id, seq, false), false},
      {"local error origin", icmp_err(11, SO_EE_ORIGIN_LOCAL), quoted_echo(8, id, seq, false),
       false},
      {"quote too short", icmp_err(11), quoted_echo(8, id, seq, false, 7), false},
      {"quoted reply, not request", icmp_err(11), quoted_echo(0, id, seq, false), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zr::pathtrace::is_our_time_exceeded(c.ee, c.quoted, id, seq), c.matches) << c.name;
  }
}
