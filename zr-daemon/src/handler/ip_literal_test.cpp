/*
 * Runs a table of texts through parse_ip_literal and, for the accepted ones, back through
 * to_string. The long IPv6 row shows that the output is the shortened form, not an echo of the
 * input.
 */
#include "handler/ip_literal.h"

#include <gtest/gtest.h>

#include <string>

namespace handler {
namespace {

TEST(IpLiteral, AcceptsOnlyWholeStandardLiterals) {
  struct Case {
    // A std::string rather than a C string, so that the last row can hold all 12 bytes, the NUL
    // and the tail after it included.
    std::string text;
    bool ok;
    int family;
    const char* canonical;
  } cases[] = {
      {"192.0.2.1", true, AF_INET, "192.0.2.1"},
      {"0.0.0.0", true, AF_INET, "0.0.0.0"},
      {"255.255.255.255", true, AF_INET, "255.255.255.255"},
      {"::1", true, AF_INET6, "::1"},
      {"2001:0db8:0000:0000:0000:0000:0000:0001", true, AF_INET6, "2001:db8::1"},
      {"::ffff:192.0.2.1", true, AF_INET6, "::ffff:192.0.2.1"},
      // Forms the resolver's numeric mode would wrongly take.
      {"127.1", false, 0, nullptr},
      {"01.2.3.4", false, 0, nullptr},
      {"0x7f.0.0.1", false, 0, nullptr},
      {"2130706433", false, 0, nullptr},
      {"fe80::1%lo", false, 0, nullptr},
      {"[::1]", false, 0, nullptr},
      {" 1.2.3.4", false, 0, nullptr},
      {"1.2.3.4 ", false, 0, nullptr},
      {"256.1.1.1", false, 0, nullptr},
      {"example.com", false, 0, nullptr},
      {"", false, 0, nullptr},
      {std::string("1.2.3.4\0junk", 12), false, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = parse_ip_literal(c.text);
    // Has to stop the test on a mismatch, because the lines below dereference the result.
    ASSERT_EQ(got.has_value(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(got->family, c.family);
    EXPECT_EQ(got->to_string(), c.canonical);
  }
}

}  // namespace
}  // namespace handler
