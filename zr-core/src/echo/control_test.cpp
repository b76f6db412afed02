#include "echo/control.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <time.h>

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
  Control& add(int level, int type, const void* payload, size_t size, std::optional<size_t> len = {}) {
    const size_t at = bytes.size();
    bytes.resize(at + CMSG_SPACE(size));
    cmsghdr h{};
    h.cmsg_len = len.value_or(CMSG_LEN(size));
    h.cmsg_level = level;
    h.cmsg_type = type;
    std::memcpy(bytes.data() + at, &h, sizeof h);
    std::memcpy(bytes.data() + at + CMSG_LEN(0), payload, size);
    return *this;
  }
  Control& stamp(int64_t sec, int64_t nsec, std::optional<size_t> len = {}) {
    timespec t{};
    t.tv_sec = sec;
    t.tv_nsec = nsec;
    return add(SOL_SOCKET, SCM_TIMESTAMPNS, &t, sizeof t, len);
  }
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

TEST(ControlItems, WalkStopsAtTheFirstDamagedItem) {
  const int a = 1, b = 2;
  Control c;
  c.add(SOL_IP, 10, &a, sizeof a).add(SOL_IP, 11, &b, sizeof b, 2).add(SOL_IP, 12, &a, sizeof a);
  std::vector<int> seen;
  EXPECT_FALSE(find_control_item(c.bytes, [&](const zr::probe::ControlItem& item) {
    seen.push_back(item.type);
    EXPECT_EQ(item.payload.size(), sizeof a);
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
    if (c.reply) {
      EXPECT_EQ(r.id, 0x1234) << c.what;
      EXPECT_EQ(r.seq, 7) << c.what;
    }
  }
}

}  // namespace
