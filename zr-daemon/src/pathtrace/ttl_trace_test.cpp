#include "pathtrace/ttl_trace.h"

#include <gtest/gtest.h>

#include <vector>

#include "icmp_packets.h"

namespace {

using zr::pathtrace::ErrorReport;
using Kind = zr::pathtrace::HopAnswer::Kind;

// The echo request's first 8 bytes, as an ICMP error quotes them.
std::vector<uint8_t> quoted_echo(uint8_t type, uint16_t id, uint16_t seq, bool ip_header, size_t len = 8) {
  return testicmp::datagram(type, id, seq, ip_header, len);
}

sock_extended_err icmp_err(uint8_t type, uint8_t code = 0, uint8_t origin = SO_EE_ORIGIN_ICMP) {
  sock_extended_err ee{};
  ee.ee_origin = origin;
  ee.ee_type = type;
  ee.ee_code = code;
  return ee;
}

}  // namespace

TEST(TraceSeq, FirstAttemptKeepsTheClassicNumberLaterOnesStayApart) {
  EXPECT_EQ(zr::pathtrace::trace_seq(3), 0x4003);
  EXPECT_EQ(zr::pathtrace::trace_seq(3, 1), 0x4013);
  EXPECT_EQ(zr::pathtrace::trace_seq(12, 255), 0x4ffc);
  EXPECT_NE(zr::pathtrace::trace_seq(1, 1), zr::pathtrace::trace_seq(11, 0));
}

TEST(ErrorReports, OnlyRouteReportsAboutOurOwnEcho) {
  const uint16_t id = 0x1234, seq = zr::pathtrace::trace_seq(3, 2);
  struct {
    const char* name;
    sock_extended_err ee;
    std::vector<uint8_t> quoted;
    std::optional<Kind> kind;
  } cases[] = {
      {"time exceeded", icmp_err(11), quoted_echo(8, id, seq, false), Kind::kTimeExceeded},
      {"time exceeded behind an IPv4 header", icmp_err(11), quoted_echo(8, id, seq, true),
       Kind::kTimeExceeded},
      {"net unreachable", icmp_err(3, 0), quoted_echo(8, id, seq, false), Kind::kUnreachable},
      {"host unreachable", icmp_err(3, 1), quoted_echo(8, id, seq, true), Kind::kUnreachable},
      {"port unreachable", icmp_err(3, 3), quoted_echo(8, id, seq, false), Kind::kUnreachable},
      {"administratively prohibited", icmp_err(3, 13), quoted_echo(8, id, seq, false),
       Kind::kUnreachable},
      {"fragmentation needed is about size", icmp_err(3, 4), quoted_echo(8, id, seq, false),
       std::nullopt},
      {"redirect", icmp_err(5), quoted_echo(8, id, seq, false), std::nullopt},
      {"parameter problem", icmp_err(12), quoted_echo(8, id, seq, false), std::nullopt},
      {"another process's echo", icmp_err(3), quoted_echo(8, 0x9999, seq, false), std::nullopt},
      {"local error origin", icmp_err(3, 0, SO_EE_ORIGIN_LOCAL), quoted_echo(8, id, seq, false),
       std::nullopt},
      {"quote too short", icmp_err(11), quoted_echo(8, id, seq, false, 7), std::nullopt},
      {"quoted reply, not request", icmp_err(3), quoted_echo(0, id, seq, false), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = zr::pathtrace::read_report(c.ee, c.quoted, id);
    ASSERT_EQ(r.has_value(), c.kind.has_value());
    if (!r) continue;
    EXPECT_EQ(r->kind, *c.kind);
    EXPECT_EQ(r->seq, seq);  // the caller matches it to the attempt it timed
  }
}

TEST(ErrorReports, OurOwnStackIsNotARouter) {
  using zr::pathtrace::Ipv4;
  const std::optional<Ipv4> self = Ipv4{192, 0, 2, 2};
  EXPECT_TRUE(zr::pathtrace::is_own_report({192, 0, 2, 2}, self));
  EXPECT_TRUE(zr::pathtrace::is_own_report({127, 0, 0, 1}, self));
  EXPECT_TRUE(zr::pathtrace::is_own_report({0, 0, 0, 0}, std::nullopt));
  EXPECT_FALSE(zr::pathtrace::is_own_report({192, 0, 2, 1}, self));
  EXPECT_FALSE(zr::pathtrace::is_own_report({192, 0, 2, 2}, std::nullopt));
}
