/*
 * Checks the parsers for control buffers, echo replies and error queue entries on hand-built
 * bytes, without opening a socket. Control lays out ancillary items, whole or deliberately
 * damaged, and recverr fills the payload of an IP_RECVERR item, which report_item wraps into such
 * a buffer. The tests are mostly tables: each row pairs an input with the expected result, and its
 * text is printed when the row fails.
 */
#include "echo/control.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>  // before linux/errqueue.h, which needs timespec

#include <linux/errqueue.h>

#include <cstring>
#include <vector>

#include "echo/echo.h"
#include "icmp_packets.h"

namespace {

using zr::probe::control_timestamp_ns;
using zr::probe::find_control_item;

// A control buffer the way the kernel lays it out: each item a header
// announcing `len` bytes (CMSG_LEN of the payload unless given), then the
// payload, padded to CMSG_SPACE.
struct Control {
  std::vector<uint8_t> bytes;
  // Appends one item and returns the object, so that calls can be chained. The buffer always grows
  // by the room the real payload needs, whatever `len` says, so a false `len` damages only the
  // header's claim and the next item still starts at an aligned offset.
  Control& add(int level, int type, const void* payload, size_t size, std::optional<size_t> len = {}) {
    const size_t at = bytes.size();
    bytes.resize(at + CMSG_SPACE(size));
    cmsghdr h{};
    h.cmsg_len = len.value_or(CMSG_LEN(size));
    h.cmsg_level = level;
    h.cmsg_type = type;
    std::memcpy(bytes.data() + at, &h, sizeof h);
    // CMSG_LEN(0) is the header with its padding, the same payload start that control_item_at
    // uses.
    std::memcpy(bytes.data() + at + CMSG_LEN(0), payload, size);
    return *this;
  }
  Control& stamp(int64_t sec, int64_t nsec, std::optional<size_t> len = {}) {
    timespec t{};
    t.tv_sec = sec;
    t.tv_nsec = nsec;
    return add(SOL_SOCKET, SCM_TIMESTAMPNS, &t, sizeof t, len);
  }
  // Shortens the buffer but leaves the headers as they are, so a header can promise more than is
  // left. It has to come last in a chain, because a later add() would start at the cut.
  Control& cut(size_t n) {
    bytes.resize(n);
    return *this;
  }
};

TEST(ControlItems, TimeStampIsFoundBehindOtherItemsAndOnlyWhenWhole) {
  const int other = 7;
  struct Case {
    const char* what;
    Control control;
    std::optional<int64_t> stamp;
  };
  // The rows fail at different checks. With 64-bit sizes, the cut-off payload leaves 20 bytes
  // under a header that says 32, so the walk itself ends. A length of CMSG_LEN(4) is a whole item
  // to the walk, and only the comparison with the size of a timespec turns it down.
  const std::vector<Case> cases = {
      {"alone", Control().stamp(1'700'000'000, 5), 1'700'000'000'000'000'005},
      {"behind another item", Control().add(SOL_IP, other, &other, sizeof other).stamp(2, 1), 2'000'000'001},
      {"no buffer", Control(), std::nullopt},
      {"half a header", Control().stamp(2, 1).cut(sizeof(cmsghdr) / 2), std::nullopt},
      // The header promises a whole timespec that the buffer does not hold:
      // CMSG_DATA would be read past its end.
      {"payload cut off", Control().stamp(2, 1).cut(CMSG_LEN(0) + 4), std::nullopt},
      {"length below the header's", Control().stamp(2, 1, CMSG_LEN(0) - 1), std::nullopt},
      {"length past the end", Control().stamp(2, 1, 4096), std::nullopt},
      {"payload shorter than a timespec", Control().stamp(2, 1, CMSG_LEN(4)), std::nullopt},
      {"seconds nanoseconds cannot hold", Control().stamp(INT64_MAX / 2, 0), std::nullopt},
      {"negative seconds", Control().stamp(-1, 0), std::nullopt},
      {"nanoseconds out of range", Control().stamp(2, 1'000'000'000), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(control_timestamp_ns(c.control.bytes), c.stamp) << c.what;
  }
}

// A damaged length also makes the start of the following item unknown, so nothing behind it may be
// reported, even if it is intact.
TEST(ControlItems, WalkStopsAtTheFirstDamagedItem) {
  const int a = 1, b = 2;
  Control c;
  // The second item claims 2 bytes, less than its own header. The types 10, 11 and 12 serve only
  // to tell the items apart in `seen`.
  c.add(SOL_IP, 10, &a, sizeof a).add(SOL_IP, 11, &b, sizeof b, 2).add(SOL_IP, 12, &a, sizeof a);
  std::vector<int> seen;
  EXPECT_FALSE(find_control_item(c.bytes, [&](const zr::probe::ControlItem& item) {
    seen.push_back(item.type);
    EXPECT_EQ(item.payload.size(), sizeof a);
    // Never "found", so the walk can end only at the damaged item.
    return false;
  }));
  EXPECT_EQ(seen, std::vector<int>{10});
}

TEST(EchoFields, OnlyAWholeReplyFillsThem) {
  struct Case {
    const char* what;
    std::vector<uint8_t> datagram;
    bool reply;
  };
  // The row with twenty bytes of 0x45 reads as IPv4 with a header of 5 * 4 = 20 bytes. The ICMP
  // message would start at offset 20, where the data ends, so no field may be read.
  const std::vector<Case> cases = {
      {"bare reply", testicmp::datagram(0, 0x1234, 7, false, 24), true},
      {"behind an IPv4 header", testicmp::datagram(0, 0x1234, 7, true, 24), true},
      {"eight bytes are enough", testicmp::datagram(0, 0x1234, 7, false, 8), true},
      {"seven are not", testicmp::datagram(0, 0x1234, 7, false, 7), false},
      {"a request", testicmp::datagram(8, 0x1234, 7, false, 24), false},
      {"an IPv4 header and no more", std::vector<uint8_t>(20, 0x45), false},
      {"nothing", {}, false},
  };
  for (const auto& c : cases) {
    zr::probe::EchoReceived r;
    zr::probe::read_echo_fields(c.datagram, r);
    EXPECT_EQ(r.echo_reply, c.reply) << c.what;
    // The id and sequence number are compared only for replies, since read_echo_fields leaves them
    // alone otherwise.
    if (c.reply) {
      EXPECT_EQ(r.id, 0x1234) << c.what;
      EXPECT_EQ(r.seq, 7) << c.what;
    }
  }
}

// An IP_RECVERR item's payload the way the kernel fills it: the extended
// error, then the address of the host that sent the report.
std::vector<uint8_t> recverr(uint8_t origin, uint8_t type, uint8_t code) {
  sock_extended_err ee{};
  ee.ee_origin = origin;
  ee.ee_type = type;
  ee.ee_code = code;
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_addr.s_addr = htonl(0xC0000201);  // 192.0.2.1
  // The address follows the extended error directly, which is where read_report_entry looks for
  // it.
  std::vector<uint8_t> item(sizeof ee + sizeof from);
  std::memcpy(item.data(), &ee, sizeof ee);
  std::memcpy(item.data() + sizeof ee, &from, sizeof from);
  return item;
}

Control report_item(uint8_t origin, uint8_t type, uint8_t code) {
  const auto item = recverr(origin, type, code);
  return Control().add(SOL_IP, IP_RECVERR, item.data(), item.size());
}

// Two answers are checked apart: whether the report concerns the route, and whether it quotes an
// echo request. A fragmentation report quotes one without being about the route, and a time
// exceeded report with a 7-byte quote is the reverse.
TEST(ErrorQueueEntries, ARouteReportNamesItsSenderAndTheEchoItIsAbout) {
  // All four bytes differ, so a swapped or misplaced byte shows up in the comparisons.
  const uint16_t id = 0x1234, seq = 0x4023;
  const auto echo = [&](bool ip_header, size_t len = 8) { return testicmp::datagram(8, id, seq, ip_header, len); };
  struct Case {
    const char* what;
    Control control;
    std::vector<uint8_t> quoted;
    bool route_report;
    bool quotes_echo;
  };
  const int other = 7;
  // Kept as raw payload so that rows can put it behind another item, or announce only its first
  // part and so drop the sender's address.
  const auto time_exceeded = recverr(SO_EE_ORIGIN_ICMP, 11, 0);
  const std::vector<Case> cases = {
      {"time exceeded", report_item(SO_EE_ORIGIN_ICMP, 11, 0), echo(false), true, true},
      {"behind an IPv4 header", report_item(SO_EE_ORIGIN_ICMP, 11, 0), echo(true), true, true},
      {"net unreachable", report_item(SO_EE_ORIGIN_ICMP, 3, 0), echo(false), true, true},
      {"host unreachable", report_item(SO_EE_ORIGIN_ICMP, 3, 1), echo(true), true, true},
      {"port unreachable", report_item(SO_EE_ORIGIN_ICMP, 3, 3), echo(false), true, true},
      {"administratively prohibited", report_item(SO_EE_ORIGIN_ICMP, 3, 13), echo(false), true, true},
      {"behind another item",
       Control().add(SOL_IP, other, &other, sizeof other).add(SOL_IP, IP_RECVERR, time_exceeded.data(),
                                                              time_exceeded.size()),
       echo(false), true, true},
      // About the packet's size, not the route.
      {"fragmentation needed", report_item(SO_EE_ORIGIN_ICMP, 3, 4), echo(false), false, true},
      {"redirect", report_item(SO_EE_ORIGIN_ICMP, 5, 0), echo(false), false, true},
      {"parameter problem", report_item(SO_EE_ORIGIN_ICMP, 12, 0), echo(false), false, true},
      {"our own stack's error", report_item(SO_EE_ORIGIN_LOCAL, 3, 0), echo(false), false, false},
      {"no sender's address",
       Control().add(SOL_IP, IP_RECVERR, time_exceeded.data(), sizeof(sock_extended_err)), echo(false), false,
       false},
      {"no item", Control(), echo(false), false, false},
      {"quote too short", report_item(SO_EE_ORIGIN_ICMP, 11, 0), echo(false, 7), true, false},
      {"quotes a reply", report_item(SO_EE_ORIGIN_ICMP, 11, 0), testicmp::datagram(0, id, seq, false, 8), true,
       false},
  };
  for (const auto& c : cases) {
    const auto r = zr::probe::read_report_entry(c.control.bytes, c.quoted);
    EXPECT_EQ(zr::probe::is_route_report(r), c.route_report) << c.what;
    EXPECT_EQ(r.quotes_echo, c.quotes_echo) << c.what;
    // The sender is filled in only together with `report`; every report here comes from the
    // address recverr sets.
    if (r.report) {
      EXPECT_EQ(r.from, 0xC0000201u) << c.what;
    }
    if (c.quotes_echo) {
      EXPECT_EQ(r.id, id) << c.what;
      EXPECT_EQ(r.seq, seq) << c.what;
    }
  }
}

}  // namespace
