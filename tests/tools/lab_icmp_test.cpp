// The lab packet tools' pure parts: echo parsing, receive stamps in control
// data, the delayer's reply and hold times, ping's payload send time.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "echo_delay.h"
#include "ping_stamps.h"
#include "stamped_icmp.h"

namespace zr::lab {
namespace {

// An IPv4 datagram from 192.0.2.2 to 203.0.113.1 with `options` bytes of IP
// options, carrying an ICMP message of `type`/`code`, id 0x1234, seq 0x0102.
std::vector<uint8_t> datagram(uint8_t type, uint8_t code, const std::string& payload, size_t options = 0) {
  // `options` has to be a multiple of 4, at most 40: the header length is kept in 4-byte words in
  // four bits. With 0 the first byte becomes 0x45, with 4 it becomes 0x46 and the ICMP message
  // starts at byte 24.
  std::vector<uint8_t> d(20 + options, 0);
  d[0] = static_cast<uint8_t>(0x40 | ((20 + options) / 4));
  d[9] = 1;
  const uint8_t src[] = {192, 0, 2, 2}, dst[] = {203, 0, 113, 1};
  std::memcpy(&d[12], src, 4);
  std::memcpy(&d[16], dst, 4);
  // The ICMP checksum stays zero, as does the IP total length, so the cases that must parse hold
  // only while parse_echo judges neither.
  const uint8_t icmp[] = {type, code, 0, 0, 0x12, 0x34, 0x01, 0x02};
  d.insert(d.end(), icmp, icmp + 8);
  d.insert(d.end(), payload.begin(), payload.end());
  return d;
}

std::string text(std::span<const uint8_t> s) { return {s.begin(), s.end()}; }

// The 4-byte case catches a parser that assumes a 20-byte header: it would read the zeroed options
// as the ICMP type and code.
TEST(ParseEcho, ReadsRequestsAndRepliesPastAnyIpOptions) {
  for (const size_t options : {size_t{0}, size_t{4}}) {
    for (const uint8_t type : {uint8_t{8}, uint8_t{0}}) {
      const auto d = datagram(type, 0, "abc", options);
      const auto e = parse_echo(d);
      ASSERT_TRUE(e) << "type " << int{type} << " options " << options;
      EXPECT_EQ(e->type, type);
      EXPECT_EQ(e->id, 0x1234);
      EXPECT_EQ(e->seq, 0x0102);
      char a[INET_ADDRSTRLEN];
      // inet_ntop takes network byte order, so this also pins that `src` and `dst` are kept as
      // they came off the wire.
      EXPECT_STREQ(::inet_ntop(AF_INET, &e->src, a, sizeof a), "192.0.2.2");
      EXPECT_STREQ(::inet_ntop(AF_INET, &e->dst, a, sizeof a), "203.0.113.1");
      // 8 bytes of ICMP header and the 3 of "abc"; the IP header and its options are not counted.
      EXPECT_EQ(e->icmp.size(), 11u);
      EXPECT_EQ(e->icmp[0], type);
      EXPECT_EQ(text(e->payload), "abc");
    }
  }
}

// Each datagram departs from a good echo in one respect, so a refusal can be put down to that
// respect alone.
TEST(ParseEcho, RefusesOtherMessagesAndShortOrForeignDatagrams) {
  struct Case {
    const char* what;
    std::vector<uint8_t> d;
  };
  auto truncated = datagram(8, 0, "");
  // Leaves 27 bytes, 7 of them ICMP, one short of the echo header.
  truncated.pop_back();
  auto v6 = datagram(8, 0, "x");
  // Version 6 with the length nibble still 5, so only the version can be the reason.
  v6[0] = 0x65;
  auto tiny_header = datagram(8, 0, "x");
  // Four words, 16 bytes: less than the smallest IPv4 header.
  tiny_header[0] = 0x44;
  auto header_past_end = datagram(8, 0, "");
  // Fifteen words, 60 bytes, claimed by a datagram of 28.
  header_past_end[0] = 0x4f;
  const Case cases[] = {
      {"destination unreachable", datagram(3, 1, "x")},
      {"echo request of code 1", datagram(8, 1, "x")},
      {"ICMP header cut short", truncated},
      {"not IPv4", v6},
      {"header length under 20", tiny_header},
      {"header longer than the datagram", header_past_end},
      {"empty", {}},
  };
  for (const auto& c : cases) EXPECT_FALSE(parse_echo(c.d)) << c.what;
}

// A message's control data laid out as the kernel does.
struct Control {
  // Aligned because add() writes cmsghdr objects straight into it. `mh` points into this same
  // object, so a copy would still refer to the original's bytes.
  alignas(cmsghdr) char buf[256] = {};
  msghdr mh{};
  size_t used = 0;
  Control() {
    mh.msg_control = buf;
    mh.msg_controllen = sizeof buf;
  }
  // Appends one message at `used`. T must be trivially copyable, and the CMSG_SPACE of everything
  // added must fit in `buf`.
  template <typename T>
  void add(int level, int type, const T& value) {
    auto* c = reinterpret_cast<cmsghdr*>(buf + used);
    c->cmsg_level = level;
    c->cmsg_type = type;
    // CMSG_LEN leaves out the trailing padding and CMSG_SPACE below includes it. With a 16-byte
    // header, the 12-byte in_pktinfo has length 28 but moves `used` by 32, where the next header
    // is aligned.
    c->cmsg_len = CMSG_LEN(sizeof value);
    std::memcpy(CMSG_DATA(c), &value, sizeof value);
    used += CMSG_SPACE(sizeof value);
  }
  const msghdr& done() {
    // Cuts the length to what was added, so a walk ends after the last message; with nothing added
    // it is 0 and there is no first header.
    mh.msg_controllen = used;
    return mh;
  }
};

TEST(ControlStamp, TakesTheNanosecondOrSoftwareStampWhereverItSits) {
  const timespec t{1'700'000'000, 123'456'789};
  const int64_t ns = 1'700'000'000'123'456'789;
  {
    Control c;
    c.add(SOL_SOCKET, SCM_TIMESTAMPNS, t);
    EXPECT_EQ(control_stamp_ns(c.done()), ns);
  }
  {
    Control c;
    c.add(IPPROTO_IP, IP_PKTINFO, in_pktinfo{});
    c.add(SOL_SOCKET, SCM_TIMESTAMPNS, t);
    EXPECT_EQ(control_stamp_ns(c.done()), ns) << "after another message";
  }
  {
    Control c;
    scm_timestamping s{};
    s.ts[0] = t;
    c.add(SOL_SOCKET, SCM_TIMESTAMPING, s);
    EXPECT_EQ(control_stamp_ns(c.done()), ns) << "software stamp of SCM_TIMESTAMPING";
  }
  {
    Control c;
    scm_timestamping s{};
    // ts[0] stays zero, and that must read as no stamp instead of falling back to this one.
    s.ts[2] = t;  // a hardware stamp only
    c.add(SOL_SOCKET, SCM_TIMESTAMPING, s);
    EXPECT_EQ(control_stamp_ns(c.done()), 0) << "no software stamp";
  }
  {
    Control c;
    c.add(IPPROTO_IP, IP_PKTINFO, in_pktinfo{});
    EXPECT_EQ(control_stamp_ns(c.done()), 0) << "no stamp at all";
  }
  {
    Control c;
    EXPECT_EQ(control_stamp_ns(c.done()), 0) << "no control data";
  }
}

TEST(EchoReply, KeepsIdentitySequenceAndPayloadWithAValidChecksum) {
  // RFC 1071's worked example: one's-complement sum 0xddf2.
  const uint8_t example[] = {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7};
  // The checksum is the complement of that sum: ~0xddf2 is 0x220d.
  EXPECT_EQ(internet_checksum(example), 0x220d);

  // Messages of 8, 11 and 12 bytes; the 11-byte one makes the checksum deal with a last byte that
  // has no partner.
  for (const std::string payload : {"", "odd", "even"}) {
    const auto d = datagram(8, 0, payload);
    const auto request = parse_echo(d);
    ASSERT_TRUE(request);
    const auto reply = echo_reply_for(request->icmp);
    ASSERT_EQ(reply.size(), request->icmp.size());
    EXPECT_EQ(reply[0], 0) << "type: echo reply";
    // Summing a message with its correct checksum in place gives 0xffff, whose complement is 0.
    EXPECT_EQ(internet_checksum(reply), 0) << "payload '" << payload << "'";
    EXPECT_TRUE(std::equal(reply.begin() + 4, reply.end(), request->icmp.begin() + 4)) << "id, seq, payload kept";
    EXPECT_EQ(request->icmp[0], 8) << "request left as it was";
  }
}

TEST(Hold, RunsFromTheKernelStampNotFromWhenTheRequestWasRead) {
  const int64_t delay = 20'000'000;
  const int64_t mono0 = 5'000'000'000;       // CLOCK_MONOTONIC at the first read
  const int64_t real0 = 1'700'000'000'000'000'000;  // CLOCK_REALTIME then
  // Two flows' requests 3 µs apart on the wire; the second read 400 µs after
  // the first (the reader busy with the first), yet due 3 µs after it.
  const Hold a = hold_for(real0 - 50'000, real0, mono0, delay);
  const Hold b = hold_for(real0 - 47'000, real0 + 400'000, mono0 + 400'000, delay);
  // The stamp is 50 µs older than the wall clock reading, so receipt lies 50 µs before mono0.
  EXPECT_EQ(a.received_ns, mono0 - 50'000);
  EXPECT_EQ(a.due_ns, mono0 - 50'000 + delay);
  // b was received at mono0 + 400 µs − 447 µs, that is mono0 − 47 µs: 3 µs after a, whatever the
  // late read.
  EXPECT_EQ(b.due_ns - a.due_ns, 3'000);

  // A wall-clock step between the two requests moves neither.
  const Hold stepped = hold_for(real0 - 47'000 + 7'000'000'000, real0 + 400'000 + 7'000'000'000, mono0 + 400'000, delay);
  // The 7 s are in both the stamp and the wall clock reading, so their difference is still 447 µs.
  EXPECT_EQ(stepped.due_ns, b.due_ns);

  EXPECT_EQ(hold_error_ns(a, a.due_ns), 0);
  EXPECT_EQ(hold_error_ns(a, a.due_ns + 7'500), 7'500);
  EXPECT_EQ(hold_error_ns(a, a.due_ns - 1'000), -1'000);
  EXPECT_EQ(wake_ns(a, 200'000), a.due_ns - 200'000);
  EXPECT_EQ(wake_ns(a, 0), a.due_ns);
  EXPECT_EQ(wake_ns(a, -5), a.due_ns) << "a negative spin never wakes after due";
}

// A timeval in the host's own layout, then filler bytes counting up from 0x10. `usec` goes in
// unchecked so that the tests can build times out of range.
std::vector<uint8_t> ping_payload(int64_t sec, int64_t usec, size_t pattern = 40) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(sec);
  tv.tv_usec = static_cast<suseconds_t>(usec);
  std::vector<uint8_t> p(sizeof tv);
  std::memcpy(p.data(), &tv, sizeof tv);
  for (size_t i = 0; i < pattern; ++i) p.push_back(static_cast<uint8_t>(0x10 + i));
  return p;
}

TEST(PingStamps, RoundTripFromThePayloadsSendTime) {
  const auto sent = ping_sent_ns(ping_payload(1'700'000'000, 250'001));
  ASSERT_TRUE(sent);
  EXPECT_EQ(*sent, 1'700'000'000'250'001'000);
  const auto rtt = ping_round_trip_ns(*sent, *sent + 20'056'789);
  ASSERT_TRUE(rtt);
  EXPECT_EQ(*rtt, 20'056'789);
  EXPECT_EQ(*rtt / 1000, 20'056) << "ping's own figure in µs";

  // One past the largest valid value, 999,999.
  EXPECT_FALSE(ping_sent_ns(ping_payload(1, 1'000'000))) << "microseconds out of range";
  EXPECT_FALSE(ping_sent_ns(ping_payload(1, -1))) << "negative microseconds";
  EXPECT_FALSE(ping_sent_ns(std::vector<uint8_t>(sizeof(timeval) - 1))) << "too short";
  EXPECT_FALSE(ping_round_trip_ns(*sent, *sent - 1)) << "received before sent";
  // Exactly 60 s is already refused, so the limit itself is outside the range.
  EXPECT_FALSE(ping_round_trip_ns(*sent, *sent + 60'000'000'000)) << "a minute or more";

  // The service's payload is text, not a time: it never reads as a round trip.
  const std::string service = "korvanelle-probe";
  const auto as_time = ping_sent_ns(std::span(reinterpret_cast<const uint8_t*>(service.data()), service.size()));
  // Either step may do the refusing. The text is 16 bytes, as long as a timeval with 64-bit
  // fields, so its length alone need not rule it out.
  EXPECT_FALSE(as_time && ping_round_trip_ns(*as_time, *sent + 20'000'000));
}

}  // namespace
}  // namespace zr::lab
