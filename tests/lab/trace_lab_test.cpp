// The TTL trace through the lab's router to its target.
#include "lab.h"
#include "pathtrace/ttl_trace.h"

#include <future>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

zr::pathtrace::Ipv4 addr(const char* text) { return zr::pathtrace::octets(*zr::probe::parse_ipv4(text)); }
zr::probe::Ipv4 ip(const char* text) { return *zr::probe::parse_ipv4(text); }

class Trace : public lab::LabTest {};

}  // namespace

TEST_F(Trace, RouterThenTargetReached) {
  auto hops = zr::pathtrace::ttl_trace(ip(lab::kTarget), zr::probe::process_ident());
  ASSERT_EQ(hops.size(), 2u);
  EXPECT_EQ(hops[0].ttl, 1);
  EXPECT_EQ(hops[0].addr, addr(lab::kRouter));
  EXPECT_TRUE(hops[0].rtt_ms.has_value());
  EXPECT_FALSE(hops[0].reached);
  EXPECT_EQ(hops[1].ttl, 2);
  EXPECT_EQ(hops[1].addr, addr(lab::kTarget));
  ASSERT_TRUE(hops[1].rtt_ms.has_value());
  EXPECT_LT(*hops[1].rtt_ms, 50.0f);
  EXPECT_TRUE(hops[1].reached);
}

TEST_F(Trace, SilentRouterLeavesAnEmptyHopAfterItsTimeout) {
  ASSERT_EQ(lab::verb("drop-ttl"), 0);
  auto start = Clock::now();
  auto hops = zr::pathtrace::ttl_trace(ip(lab::kTarget), zr::probe::process_ident(), 500ms);
  auto took = Clock::now() - start;
  ASSERT_EQ(hops.size(), 2u);
  EXPECT_EQ(hops[0], (zr::pathtrace::PathHop{std::nullopt, std::nullopt, false, 1}));
  EXPECT_TRUE(hops[1].reached);
  EXPECT_GE(took, 499ms);
  EXPECT_LT(took, 950ms);  // the empty hop waited its time-out once, not twice
}

TEST_F(Trace, ARouterWithoutARouteAnswersItsOwnHopAndEndsTheTrace) {
  // The upstream link down: the router answers "net unreachable". It did
  // answer (its address and round trip are the hop's), and nothing can get
  // past it.
  ASSERT_EQ(lab::verb("cut"), 0);
  auto start = Clock::now();
  auto hops = zr::pathtrace::ttl_trace(ip(lab::kTarget), zr::probe::process_ident(), 500ms);
  auto took = Clock::now() - start;
  ASSERT_EQ(hops.size(), 1u);
  EXPECT_EQ(hops[0].ttl, 1);
  EXPECT_EQ(hops[0].addr, addr(lab::kRouter));
  ASSERT_TRUE(hops[0].rtt_ms.has_value());
  EXPECT_LT(*hops[0].rtt_ms, 50.0f);
  EXPECT_FALSE(hops[0].reached);
  EXPECT_TRUE(hops[0].unreachable);
  EXPECT_LT(took, 499ms);  // answered, not timed out
}

TEST_F(Trace, RateLimitedRouterIsStillPlacedAtItsOwnHop) {
  // A router's kernel allows one "no route" report a second towards us
  // (bursts of five). Spend the allowance first, as the service's own
  // probes do during an outage: the first echoes then go unanswered, and a
  // later TTL may be the one that hears the router; it must still land on
  // hop 1, not hop 2.
  ASSERT_EQ(lab::verb("cut"), 0);
  auto spend = zr::probe::EchoSocket::open();
  ASSERT_TRUE(spend.valid());
  for (uint16_t seq = 0; seq < 12; ++seq) spend.send(ip(lab::kTarget), seq);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    auto hops = zr::pathtrace::ttl_trace(ip(lab::kTarget), zr::probe::process_ident());
    ASSERT_EQ(hops.size(), 1u);
    EXPECT_EQ(hops[0].addr, addr(lab::kRouter));
    EXPECT_TRUE(hops[0].unreachable);
    // Keep the allowance spent for the next round.
    for (uint16_t seq = 0; seq < 4; ++seq) spend.send(ip(lab::kTarget), seq);
  }
}

TEST_F(Trace, SilentPathGivesTwelveHopsEachBounded) {
  ASSERT_EQ(lab::verb("cut"), 0);
  ASSERT_EQ(lab::verb("drop-reports"), 0);
  auto start = Clock::now();
  auto hops = zr::pathtrace::ttl_trace(ip(lab::kTarget), zr::probe::process_ident(), 100ms);
  auto took = Clock::now() - start;
  ASSERT_EQ(hops.size(), 12u);
  for (size_t i = 0; i < hops.size(); ++i) {
    EXPECT_EQ(hops[i], (zr::pathtrace::PathHop{std::nullopt, std::nullopt, false,
                                               static_cast<uint8_t>(i + 1)}));
  }
  EXPECT_GE(took, 1200ms);
  EXPECT_LT(took, 2300ms);  // twice the time-outs would be 2400 ms
}

TEST_F(Trace, ConcurrentTracesKeepTheirOwnHops) {
  // Same identifier in both requests: only the kernel's per-socket id can
  // keep the two traces apart.
  auto a = std::async(std::launch::async,
                      [] { return zr::pathtrace::ttl_trace(ip(lab::kTarget), 77); });
  auto b = std::async(std::launch::async,
                      [] { return zr::pathtrace::ttl_trace(ip(lab::kControlB), 77); });
  for (auto [hops, dest] : {std::pair{a.get(), lab::kTarget}, std::pair{b.get(), lab::kControlB}}) {
    ASSERT_EQ(hops.size(), 2u) << dest;
    EXPECT_EQ(hops[0].addr, addr(lab::kRouter)) << dest;
    EXPECT_EQ(hops[1].addr, addr(dest)) << dest;
    EXPECT_TRUE(hops[1].reached) << dest;
  }
}
