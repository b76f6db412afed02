/*
 * Pins the hop text in both directions: the exact text written for a list of hops, and the hops
 * read from well-formed and damaged text. Stored rows depend on this format, so a changed
 * expectation here means that existing rows read differently.
 */
#include "pathtrace/hops.h"

#include <gtest/gtest.h>

using zr::pathtrace::Ipv4;
using zr::pathtrace::PathHop;

TEST(HopText, WritesOneLinePerHop) {
  // The initializers follow the member order of PathHop (round trip, address, reached, ttl,
  // unreachable), not the field order of the text, where the ttl comes first.
  const std::vector<PathHop> hops = {
      {2.4f, Ipv4{192, 168, 1, 1}, false, 1},
      {std::nullopt, std::nullopt, false, 4},
      {18.0f, Ipv4{192, 0, 2, 1}, true, 9},
      {3.1f, Ipv4{10, 0, 0, 1}, false, 10, true},
  };
  EXPECT_EQ(zr::pathtrace::hop_text(hops),
            "1,192.168.1.1,2.4,0\n4,,,0\n9,192.0.2.1,18.0,1\n10,10.0.0.1,3.1,0,1");
  EXPECT_EQ(zr::pathtrace::hop_text({}), "");
  // The round trip is exact only because these times have at most one decimal, which is all the
  // text keeps.
  EXPECT_EQ(zr::pathtrace::parse_hops(zr::pathtrace::hop_text(hops)), hops);
}

// Each row pairs a text with the full list expected from it, so a line that should be dropped must
// leave no hop behind. In the bad ttl row, "256" is over the limit and "+" has no digits once its
// sign is removed.
TEST(ParseHops, Table) {
  const auto none = std::nullopt;
  const struct {
    const char* name;
    const char* text;
    std::vector<PathHop> hops;
  } cases[] = {
      {"CR stripped, trailing LF adds no line", "1,10.0.0.1,1.5,0\r\n2,,,0\n",
       {{1.5f, Ipv4{10, 0, 0, 1}, false, 1}, {none, none, false, 2}}},
      {"empty text", "", {}},
      {"bad ttl or empty line drops it", "x,10.0.0.1,1,1\n256,,,0\n\n-1,,,0\n+,,,0", {}},
      {"leading plus on ttl", "+7,,,1", {{none, none, true, 7}}},
      {"ttl alone", "7", {{none, none, false, 7}}},
      {"bad fields read as absent", "7,999.0.0.1,abc,yes", {{none, none, false, 7}}},
      {"reached only for exactly 1", "3,,,01\n4,,,1 \n5,,,1,extra",
       {{none, none, false, 3}, {none, none, false, 4}, {none, none, true, 5}}},
      {"strict addresses", "1,010.0.0.1,,0\n2,1.2.3,,0\n3,1.2.3.4.5,,0\n4,255.255.255.255,,0",
       {{none, none, false, 1}, {none, none, false, 2}, {none, none, false, 3},
        {none, Ipv4{255, 255, 255, 255}, false, 4}}},
      {"non-finite round trips are absent", "1,,nan,0\n2,,inf,0\n3,,+2.5,0",
       {{none, none, false, 1}, {none, none, false, 2}, {2.5f, none, false, 3}}},
      {"order and duplicates kept", "9,,,1\n1,,,0\n1,,,0",
       {{none, none, true, 9}, {none, none, false, 1}, {none, none, false, 1}}},
      {"unreachable only for a fifth field of exactly 1",
       "1,10.0.0.1,2.0,0,1\n2,,,0,0\n3,,,0,1x\n4,,,0,1,more",
       {{2.0f, Ipv4{10, 0, 0, 1}, false, 1, true}, {none, none, false, 2},
        {none, none, false, 3}, {none, none, false, 4, true}}},
      {"lone CR on the last line is kept and spoils reached", "5,,,1\r", {{none, none, false, 5}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(zr::pathtrace::parse_hops(c.text), c.hops);
  }
}
