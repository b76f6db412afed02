#include "pathtrace/ttl_trace.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<uint8_t> quoted_echo(uint8_t type, uint16_t id, uint16_t seq, bool ip_header,
                                 size_t len = 8) {
  std::vector<uint8_t> d;
  if (ip_header) {
    d.assign(20, 0);
    d[0] = 0x45;
  }
  std::vector<uint8_t> icmp(len, 0);
  if (len >= 8) {
    icmp[0] = type;
    icmp[4] = static_cast<uint8_t>(id >> 8);
    icmp[5] = static_cast<uint8_t>(id);
    icmp[6] = static_cast<uint8_t>(seq >> 8);
    icmp[7] = static_cast<uint8_t>(seq);
  }
  d.insert(d.end(), icmp.begin(), icmp.end());
  return d;
}

sock_extended_err icmp_err(uint8_t type, uint8_t origin = SO_EE_ORIGIN_ICMP) {
  sock_extended_err ee{};
  ee.ee_origin = origin;
  ee.ee_type = type;
  return ee;
}

}  // namespace

TEST(HopReports, OnlyOurHopsOwnReportCounts) {
  using R = pathtrace::HopReport;
  const uint16_t id = 0x1234, seq = pathtrace::trace_seq(3);
  EXPECT_EQ(seq, 0x4003);
  struct {
    const char* name;
    sock_extended_err ee;
    std::vector<uint8_t> quoted;
    R report;
  } cases[] = {
      {"ours", icmp_err(11), quoted_echo(8, id, seq, false), R::kTimeExceeded},
      {"ours behind an IPv4 header", icmp_err(11), quoted_echo(8, id, seq, true), R::kTimeExceeded},
      {"another process's echo", icmp_err(11), quoted_echo(8, 0x9999, seq, false), R::kNotOurs},
      {"another hop's sequence", icmp_err(11), quoted_echo(8, id, 0x4004, false), R::kNotOurs},
      {"unreachable", icmp_err(3), quoted_echo(8, id, seq, false), R::kUnreachable},
      {"unreachable for another echo", icmp_err(3), quoted_echo(8, 0x9999, seq, false), R::kNotOurs},
      {"neither report", icmp_err(12), quoted_echo(8, id, seq, false), R::kNotOurs},
      {"local error origin", icmp_err(11, SO_EE_ORIGIN_LOCAL), quoted_echo(8, id, seq, false), R::kNotOurs},
      {"quote too short", icmp_err(11), quoted_echo(8, id, seq, false, 7), R::kNotOurs},
      {"quoted reply, not request", icmp_err(11), quoted_echo(0, id, seq, false), R::kNotOurs},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pathtrace::classify_report(c.ee, c.quoted, id, seq), c.report) << c.name;
  }
}
