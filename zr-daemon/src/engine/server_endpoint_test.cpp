/*
 * Checks how probe results become leg and probe states, how the result list drops old entries, and
 * which requests yield a target. The endpoint tests feed results straight into take_in with
 * default thresholds, so no probe task or clock is needed. The remaining tests exercise the list
 * and the request conversion on their own.
 */
#include "engine/server_endpoint.h"

#include <gtest/gtest.h>

#include <limits>

#include "engine/server_results.h"
#include "korvanelle/v1/korvanelle.pb.h"

using namespace zr::engine;

namespace {

const ServerTarget kTarget{"srv", 0, *IpAddress::parse("192.0.2.1")};

// Feeds all round trips as one batch with times 1, 2, 3 and so on; nullopt stands for a missing
// reply.
ServerEndpoint fed(const std::vector<std::optional<float>>& rtts) {
  ServerEndpoint s;
  s.set_target(kTarget);
  std::vector<zr::metrics::ProbeResult> rs;
  uint64_t t = 0;
  for (auto r : rtts) rs.push_back({r, ++t});
  s.take_in(rs, Thresholds{});
  return s;
}

}  // namespace

// Rows with up to four results reach the branch that ignores loss. In the row with three misses
// out of seven, the last run of failures is just one long, so the loss figure alone makes it
// failing.
TEST(ServerEndpoint, LegStateTable) {
  const auto x = std::nullopt;
  const struct {
    const char* name;
    std::vector<std::optional<float>> rtts;
    int state;
  } cases[] = {
      {"never replied keeps the plain form", {x, x, x, x, x}, 0},
      {"few results, fine", {20, 20}, 0},
      {"few results, one failure", {20, x}, 1},
      {"few results, over the limit", {160, 160}, 1},
      {"few results, far over", {301, 301}, 2},
      {"three failures in a row", {20, 20, 20, 20, 20, x, x, x}, 2},
      {"many results, loss over 3 x P", {20, 20, x, 20, x, 20, x}, 2},
      {"many results, fine", {20, 20, 20, 20, 20, 20}, 0},
      {"many results, slow", {20, 200, 200, 200, 200}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto leg = fed(c.rtts).leg(Thresholds{});
    EXPECT_TRUE(leg.present);
    EXPECT_EQ(leg.label, "srv");
    EXPECT_EQ(leg.state, c.state);
  }
  EXPECT_FALSE(ServerEndpoint{}.leg(Thresholds{}).present);
}

TEST(ServerEndpoint, ThreeRepliesAfterFailuresStartTheWindowAfresh) {
  const auto x = std::nullopt;
  auto s = fed({20, x, x, x});
  EXPECT_EQ(s.leg(Thresholds{}).state, 2);
  EXPECT_EQ(s.fails(), 3);
  // Two replies bring streak_ to 2, one short of a restart, so the window still holds all 4 + 2
  // results.
  s.take_in({{20.0f, 10}, {20.0f, 11}}, Thresholds{});
  EXPECT_EQ(s.window().size(), 6u);
  EXPECT_GT(s.leg(Thresholds{}).loss_pct, 0.0f);
  s.take_in({{20.0f, 12}}, Thresholds{});
  EXPECT_EQ(s.window().size(), 1u);  // starts afresh with the third reply
  const auto leg = s.leg(Thresholds{});
  EXPECT_EQ(leg.loss_pct, 0.0f);
  EXPECT_EQ(leg.state, 0);
}

TEST(ServerEndpoint, ProbeStateAndNonFiniteRoundTrips) {
  ServerEndpoint s;
  EXPECT_EQ(s.probe_state(), 0);
  s.set_target(kTarget);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Each pass is a separate call, so this also shows that samples_ adds up across batches.
  for (int i = 0; i < 4; ++i) s.take_in({{std::nullopt, 1}}, Thresholds{});
  EXPECT_EQ(s.probe_state(), 1);  // validating up to 4 results
  // The fifth sample without a valid reply moves the state from 1 to 3, as samples_ > 4 now holds.
  s.take_in({{nan, 2}}, Thresholds{});
  EXPECT_EQ(s.probe_state(), 3);  // a NaN counts as no reply
  s.take_in({{inf, 3}}, Thresholds{});
  EXPECT_FALSE(s.reachable());
  // One valid reply outweighs the six failures before it, and 15 ms is within the latency limit,
  // which sets baseline_.
  s.take_in({{15.0f, 4}}, Thresholds{});
  EXPECT_EQ(s.probe_state(), 2);
  EXPECT_TRUE(s.baseline());
  // Setting the same target again starts afresh.
  s.set_target(kTarget);
  EXPECT_EQ(s.probe_state(), 1);
  EXPECT_EQ(s.samples(), 0u);
  EXPECT_TRUE(s.window().empty());
}

TEST(ServerResults, KeepsTheNewest32) {
  ServerResults r;
  for (uint64_t i = 1; i <= 40; ++i) r.push({1.0f, i});
  auto taken = r.take();
  ASSERT_EQ(taken.size(), 32u);
  // Of the 40 pushed, 1 to 8 were dropped, which leaves 9 to 40.
  EXPECT_EQ(taken.front().at_ms, 9u);
  EXPECT_TRUE(r.take().empty());
}

TEST(ServerTargetFromRequest, LiteralsOnlyPortCapped) {
  korvanelle::v1::ServerTarget req;
  req.set_label("Game");
  req.set_host("192.0.2.1");
  // Does not fit in 16 bits; the conversion caps it at 65535 rather than rejecting the request.
  req.set_port(70000);
  auto t = server_target_from_request(&req);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->port, 65535);
  EXPECT_EQ(t->address.to_string(), "192.0.2.1");
  req.set_host("2001:db8::1");
  ASSERT_TRUE(server_target_from_request(&req));
  EXPECT_TRUE(server_target_from_request(&req)->address.v6);
  // A host name, an empty host, a trailing space, an attached port and a bracketed address all
  // yield no target.
  for (const char* bad : {"example.com", "", "192.0.2.1 ", "192.0.2.1:80", "[2001:db8::1]"}) {
    req.set_host(bad);
    EXPECT_FALSE(server_target_from_request(&req)) << bad;
  }
  EXPECT_FALSE(server_target_from_request(nullptr));
}
