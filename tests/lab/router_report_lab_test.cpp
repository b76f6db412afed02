// Whether the lab's router answers for itself (a time-exceeded or
// unreachable report for a TTL-1 echo) when it answers echo, when it
// ignores echo, with no route onward, and when it sends nothing at all.
#include "lab.h"
#include "probe/gateway.h"
#include "probe/router_report.h"

#include <string>

namespace {

using namespace std::chrono_literals;

class RouterReport : public lab::LabTest {};

// The router drops every echo request addressed to itself.
constexpr const char* kIgnoresEcho =
    "router sh -c 'printf \"table ip zrlab { chain in { type filter hook input priority 0; "
    "icmp type echo-request drop; }; }\" | nft -f -'";

}  // namespace

TEST_F(RouterReport, ReportsShowTheRouterUnlessItSendsNone) {
  const zr::probe::Ipv4 control = *zr::probe::parse_ipv4(lab::kTarget);
  struct Case {
    const char* name;
    std::vector<std::string> verbs;
    bool reports;
  };
  const Case cases[] = {
      {"answers echo", {}, true},
      {"ignores echo: its time-exceeded", {kIgnoresEcho}, true},
      {"ignores echo, upstream cut: its net unreachable", {kIgnoresEcho, "cut"}, true},
      {"sends no report at all", {"drop-reports"}, false},
      {"takes in nothing from the home side", {"blackout"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& v : c.verbs) ASSERT_EQ(lab::verb(v), 0) << v;
    // A generous window: a loaded machine may be slow to answer, and the
    // router's reports are rate-limited.
    EXPECT_EQ(zr::probe::first_hop_reports(control, 3000ms), c.reports);
    ASSERT_EQ(lab::verb("restore"), 0);
  }
}

TEST_F(RouterReport, NoRouteAtAllIsNoReport) {
  // Our own stack refuses the send: no router said anything.
  ASSERT_EQ(lab::verb("noroute"), 0);
  EXPECT_FALSE(zr::probe::first_hop_reports(*zr::probe::parse_ipv4(lab::kTarget), 1000ms));
}
