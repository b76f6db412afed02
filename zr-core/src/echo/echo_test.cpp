/*
 * Checks the echo helpers that work on bytes, durations and text, without opening a socket.
 * Received datagrams come from testicmp::datagram() by way of reply(), while requests come from
 * the code under test and are summed again by folded_sum(). Most tests run a table of cases and
 * print the failing row's name or text.
 */
#include "echo/echo.h"

#include <gtest/gtest.h>

#include <vector>

#include "icmp_packets.h"

namespace {

// Sums a packet as big-endian words with end-around carry.
uint32_t folded_sum(std::span<const uint8_t> p) {
  // Takes whole words only, so an odd last byte would be left out; the requests summed here have
  // 24 bytes.
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < p.size(); i += 2) sum += (uint32_t{p[i]} << 8) | p[i + 1];
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return sum;
}

// A whole echo reply (24 bytes of ICMP) unless `icmp_len` says otherwise.
std::vector<uint8_t> reply(uint8_t type, uint16_t id, uint16_t seq, bool with_ip_header, size_t icmp_len = 24) {
  return testicmp::datagram(type, id, seq, with_ip_header, icmp_len);
}

}  // namespace

TEST(EchoRequest, LayoutAndChecksum) {
  auto p = zr::probe::build_echo_request(0x1234, 1);
  EXPECT_EQ(p[0], 0x08);
  EXPECT_EQ(p[1], 0x00);
  EXPECT_EQ(p[4], 0x12);
  EXPECT_EQ(p[5], 0x34);
  EXPECT_EQ(p[6], 0x00);
  EXPECT_EQ(p[7], 0x01);
  EXPECT_EQ(std::string(p.begin() + 8, p.end()), "korvanelle-probe");
  // The checksum field holds the complement of the sum of all other words, so adding it in gives
  // 0xffff.
  EXPECT_EQ(folded_sum(p), 0xffffu);
  // Extreme identifiers still sum to all ones.
  EXPECT_EQ(folded_sum(zr::probe::build_echo_request(0xffff, 0xffff)), 0xffffu);
}

TEST(InternetChecksum, OddLengthCountsLastByteAsHighHalf) {
  // The single byte 0x01 counts as the word 0x0100, whose complement is 0xfeff.
  const uint8_t odd[] = {0x01};
  EXPECT_EQ(zr::probe::internet_checksum(odd), static_cast<uint16_t>(~0x0100));
  // 0xffff + 0x0002 = 0x10001; the carry is added back at the low end to give 0x0002, and the
  // complement is 0xfffd.
  const uint8_t carry[] = {0xff, 0xff, 0x00, 0x02};
  EXPECT_EQ(zr::probe::internet_checksum(carry), static_cast<uint16_t>(~0x0002));
}

TEST(EchoReplyMatch, HeaderFormsShortDatagramsAndMismatches) {
  // Every row is matched against identifier 7 and sequence 9. The 7-byte rows stop one byte short
  // of the 8-byte ICMP echo header, so the last byte of the sequence is absent.
  struct {
    const char* name;
    std::vector<uint8_t> datagram;
    bool matches;
  } cases[] = {
      {"bare ICMP", reply(0, 7, 9, false), true},
      {"with IPv4 header", reply(0, 7, 9, true), true},
      {"7 bytes after the header", reply(0, 7, 9, true, 7), false},
      {"7 bytes bare", reply(0, 7, 9, false, 7), false},
      {"other sequence", reply(0, 7, 10, false), false},
      {"other identifier", reply(0, 8, 9, false), false},
      {"other type", reply(3, 7, 9, true), false},
      {"echo request", reply(8, 7, 9, false), false},
      {"empty", {}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zr::probe::is_echo_reply(c.datagram, 7, 9), c.matches) << c.name;
  }
  EXPECT_EQ(zr::probe::icmp_offset(reply(0, 1, 1, true)), 20u);
  EXPECT_EQ(zr::probe::icmp_offset(reply(0, 1, 1, false)), 0u);
}

TEST(RoundTrip, MicrosecondsSaturateAndMillisecondsKeepFractions) {
  using namespace std::chrono;
  EXPECT_EQ(zr::probe::rtt_micros(milliseconds(1500)), 1'500'000u);
  // Parts of a microsecond are cut off, not rounded: 999 ns gives 0.
  EXPECT_EQ(zr::probe::rtt_micros(nanoseconds(999)), 0u);
  // 4295 s is 4,295,000,000 us, just above the 32-bit maximum of 4,294,967,295, so the result must
  // stick there instead of wrapping.
  EXPECT_EQ(zr::probe::rtt_micros(seconds(4295)), 4'294'967'295u);
  EXPECT_EQ(zr::probe::rtt_micros(nanoseconds::max()), 4'294'967'295u);
  EXPECT_FLOAT_EQ(zr::probe::rtt_millis(microseconds(2400)), 2.4f);
  EXPECT_FLOAT_EQ(zr::probe::rtt_millis(milliseconds(1500)), 1500.0f);
}

TEST(Ipv4Text, ParsesOnlyPlainDottedDecimal) {
  struct {
    const char* text;
    std::optional<zr::probe::Ipv4> addr;
  } cases[] = {
      {"10.0.0.1", 0x0a000001},
      {"255.255.255.255", 0xffffffff},
      {"0.0.0.0", 0},
      {"192.0.2.1", 0xc0000201},
      {" 10.0.0.1", std::nullopt},
      {"10.0.0.1 ", std::nullopt},
      {"010.0.0.1", std::nullopt},
      {"10.0.0", std::nullopt},
      {"10.0.0.1.", std::nullopt},
      {"10.0.0.256", std::nullopt},
      {"host.example", std::nullopt},
      {"", std::nullopt},
      {"1.2.3.4.5", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(zr::probe::parse_ipv4(c.text), c.addr) << c.text;
  EXPECT_EQ(zr::probe::ipv4_to_string(0xc0000201), "192.0.2.1");
}

TEST(StampedRoundTrip, KernelStampsUnlessTheWallClockStepped) {
  using namespace std::chrono;
  // Placed 3 ms in the past so that the monotonic fallback has a known lower bound.
  const auto sent = steady_clock::now() - milliseconds(3);
  struct {
    const char* name;
    int64_t sent_ns, received_ns;
    bool from_stamps;
  } cases[] = {
      {"stamps", 1'000'000'000, 1'000'250'000, true},
      {"same instant", 1'000'000'000, 1'000'000'000, true},
      {"wall clock stepped back", 2'000'000'000, 1'000'000'000, false},
      {"wall clock stepped forward", 1'000'000'000, 9'000'000'000, false},
  };
  for (const auto& c : cases) {
    // With a limit of 1 s, the stamps of the last two rows differ by -1 s and +8 s, so both fall
    // back to the monotonic clock. The first row's 250,000 ns is used as it stands.
    const auto rtt = zr::probe::stamped_round_trip(c.sent_ns, c.received_ns, sent, seconds(1));
    if (c.from_stamps) {
      EXPECT_EQ(rtt, nanoseconds(c.received_ns - c.sent_ns)) << c.name;
    } else {
      // The monotonic time since the request: at least the 3 ms waited.
      EXPECT_GE(rtt, milliseconds(3)) << c.name;
      // A loose bound, since a slow run lengthens the monotonic time.
      EXPECT_LT(rtt, seconds(1000)) << c.name;
    }
  }
}
