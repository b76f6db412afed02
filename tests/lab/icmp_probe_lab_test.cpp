// IcmpProbe, the tracked endpoint's task starter and the path trace task,
// against the lab (control A = latency target = 203.0.113.1, control B =
// 203.0.113.2, gateway = the router).
#include "lab.h"

#include <errno.h>

#include <future>
#include <thread>

#include "engine/store_queue.h"
#include "pathtrace/runtime_tasks.h"
#include "probe/gateway.h"
#include "probe/icmp_probe.h"
#include "probe/latency_target.h"
#include "runtime/runtime.h"
#include "wait_until.h"

using namespace std::chrono_literals;

namespace {

zr::probe::Ipv4 ip(const char* text) { return *zr::probe::parse_ipv4(text); }

class IcmpProbeLab : public lab::LabTest {
 protected:
  void TearDown() override {
    zr::probe::PRIMARY_TARGET.store(0);
    lab::LabTest::TearDown();
  }
  zr::runtime::Runtime rt;
};

}  // namespace

TEST_F(IcmpProbeLab, HealthyTickShareOfControlAAndSeparateTarget) {
  zr::probe::IcmpProbe p(rt, zr::probe::discover_gateway());
  EXPECT_EQ(p.control_addr(), ip(lab::kTarget));
  EXPECT_EQ(p.control_b_addr(), ip(lab::kControlB));
  EXPECT_EQ(p.dns_host(), lab::kDnsHost);
  EXPECT_EQ(p.gateway_cache().gateway, ip(lab::kRouter));

  auto echo = p.latency_echo();
  EXPECT_EQ(echo.outcome, zr::model::EchoStatus::Reply);
  EXPECT_LT(echo.value, 20'000u);
  // Control A is the latency target: its answer is the latency echo's.
  EXPECT_EQ(p.reachability(echo).up, 2);
  EXPECT_EQ(p.reachability(zr::engine::EchoResult{zr::model::EchoStatus::NoReply, 0}).up, 1);

  // Latency target elsewhere (a configured primary target): control A gets
  // its own echo.
  zr::probe::PRIMARY_TARGET.store(ip(lab::kRouter));
  auto to_router = p.latency_echo();
  EXPECT_EQ(to_router.outcome, zr::model::EchoStatus::Reply);
  EXPECT_EQ(p.reachability(zr::engine::EchoResult{zr::model::EchoStatus::NoReply, 0}).up, 2);
}

// One tick as the monitoring loop runs it: on the runtime's io thread,
// without blocking it.
zr::engine::ProbeTick run_phase(const std::shared_ptr<zr::probe::IcmpProbe>& p) {
  std::promise<zr::engine::ProbeTick> done;
  auto ticked = done.get_future();
  EXPECT_TRUE(p->start_tick([&](const zr::engine::ProbeTick& t) { done.set_value(t); }));
  return ticked.get();
}

TEST_F(IcmpProbeLab, StartedPhasesOnLongLivedSockets) {
  auto p = std::make_shared<zr::probe::IcmpProbe>(rt, ip(lab::kRouter),
                                              [] { return std::optional(ip(lab::kRouter)); });
  struct Case {
    const char* name;
    const char* verb;        // lab change before the phases
    const char* target;      // the primary target, or nullptr for control A
    zr::model::EchoStatus outcome;  // of the latency echo
    uint8_t controls_up;
    bool router, internet;
  } cases[] = {
      {"healthy, control A is the target", nullptr, nullptr, zr::model::EchoStatus::Reply, 2, true, true},
      {"healthy, the router is the target", nullptr, lab::kRouter, zr::model::EchoStatus::Reply, 2, true, true},
      {"upstream cut: the gateway answers", "cut", nullptr, zr::model::EchoStatus::NoReply, 0, true, false},
      {"restored", "restore", nullptr, zr::model::EchoStatus::Reply, 2, true, true},
      {"no route: link down", "noroute", nullptr, zr::model::EchoStatus::SendFailed, 0, true, false},
  };
  for (const auto& c : cases) {
    if (c.verb) {
      ASSERT_EQ(lab::verb(c.verb), 0) << c.name;
    }
    zr::probe::PRIMARY_TARGET.store(c.target ? ip(c.target) : 0);
    // Several phases on the same sockets: each takes its own reply.
    for (int i = 0; i < 3; ++i) {
      const auto t = run_phase(p);
      EXPECT_EQ(t.echo.outcome, c.outcome) << c.name;
      if (c.outcome == zr::model::EchoStatus::Reply) {
        EXPECT_GT(t.echo.value, 0u) << c.name;
        EXPECT_LT(t.echo.value, 20'000u) << c.name;  // microseconds
      }
      if (c.outcome == zr::model::EchoStatus::SendFailed) {
        EXPECT_EQ(t.echo.value, static_cast<uint32_t>(ENETUNREACH)) << c.name;
      }
      EXPECT_EQ(t.reach.controls_up, c.controls_up) << c.name;
      EXPECT_EQ(t.reach.controls_total, 2) << c.name;
      EXPECT_EQ(t.reach.router_reachable, c.router) << c.name;
      EXPECT_EQ(t.reach.internet_reachable, c.internet) << c.name;
      EXPECT_TRUE(t.reach.dns_ok) << c.name;
      // A tick without internet asks the router (which answers on its
      // link); one with internet does at most once a second.
      if (!c.internet || t.router.state != zr::engine::RouterEcho::State::NotEchoed) {
        EXPECT_EQ(t.router.state, zr::engine::RouterEcho::State::Reply) << c.name;
        EXPECT_EQ(t.router.address, ip(lab::kRouter)) << c.name;
        EXPECT_GT(t.router.rtt_us, 0u) << c.name;
      }
    }
  }
}

// A refused socket is not an unanswered echo: the engine must be able to
// tell "nothing measured" from "everything lost".
TEST_F(IcmpProbeLab, StartedPhaseWithRefusedSocketsSaysRefusedAndRecoversWhenAllowed) {
  ASSERT_EQ(lab::sh("sysctl -qw net.ipv4.ping_group_range='1 0'"), 0);
  testing::internal::CaptureStderr();
  auto p = std::make_shared<zr::probe::IcmpProbe>(rt, ip(lab::kRouter),
                                              [] { return std::optional(ip(lab::kRouter)); });
  (void)testing::internal::GetCapturedStderr();
  auto t = run_phase(p);
  EXPECT_EQ(t.echo.outcome, zr::model::EchoStatus::SendFailed);
  EXPECT_EQ(t.echo.value, static_cast<uint32_t>(EACCES));
  EXPECT_TRUE(zr::engine::icmp_refused(t.echo));
  EXPECT_EQ(t.reach.controls_up, 0);
  EXPECT_FALSE(t.reach.router_reachable);
  // The blocking phase says the same, without asking controls or gateway.
  t = zr::engine::probe_phase(*p);
  EXPECT_TRUE(zr::engine::icmp_refused(t.echo));
  EXPECT_EQ(t.reach.controls_up, 0);
  lab::sh("sysctl -qw net.ipv4.ping_group_range='0 2147483647'");
  t = run_phase(p);
  EXPECT_EQ(t.echo.outcome, zr::model::EchoStatus::Reply);
  EXPECT_EQ(t.reach.controls_up, 2);
}

TEST_F(IcmpProbeLab, UpstreamCutLeavesTheRouterAndNoRouteIsLinkDown) {
  // The gateway stays the router however slowly this test runs.
  zr::probe::IcmpProbe p(rt, ip(lab::kRouter), [] { return std::optional(ip(lab::kRouter)); });
  ASSERT_EQ(lab::verb("cut"), 0);
  auto echo = p.latency_echo();
  EXPECT_EQ(echo.outcome, zr::model::EchoStatus::NoReply);
  auto controls = p.reachability(echo);
  EXPECT_EQ(controls.up, 0);
  EXPECT_EQ(controls.total, 2);
  EXPECT_TRUE(p.gateway_reachable());

  ASSERT_EQ(lab::verb("noroute"), 0);
  echo = p.latency_echo();
  EXPECT_EQ(echo.outcome, zr::model::EchoStatus::SendFailed);
  EXPECT_EQ(echo.value, static_cast<uint32_t>(ENETUNREACH));
  // The cached router still answers on the local link.
  EXPECT_TRUE(p.gateway_reachable());
}

// The router's own rules (an nft table of chains), replacing the lab's.
int router_rules(const std::string& chains) {
  return lab::verb(
      "router sh -c 'nft delete table ip zrlab 2>/dev/null; printf \"table ip zrlab { " + chains +
      " }\" | nft -f -'");
}
constexpr const char* kDeaf =
    "chain in { type filter hook input priority 0; icmp type echo-request drop; };";
constexpr const char* kSilent =
    "chain out { type filter hook output priority 0; icmp type { time-exceeded, "
    "destination-unreachable } drop; };";

// A router that drops echo requests to itself, its upstream cut: its echo
// is lost, yet its own unreachable report (asked for on a tick whose
// controls failed) shows it there. One that sends no report stays lost.
TEST_F(IcmpProbeLab, ARouterIgnoringEchoIsReportedByItsOwnReports) {
  ASSERT_EQ(router_rules(kDeaf), 0);
  ASSERT_EQ(lab::verb("cut"), 0);
  auto p = std::make_shared<zr::probe::IcmpProbe>(rt, ip(lab::kTarget),
                                                  [] { return std::optional(ip(lab::kRouter)); });
  using State = zr::engine::RouterEcho::State;
  ASSERT_TRUE(testwait::until([&] {
    const auto t = run_phase(p);
    EXPECT_EQ(t.reach.controls_up, 0);
    EXPECT_NE(t.router.state, State::Reply);
    return t.router.state == State::Reported;
  }));

  // Silent as well: once the last report has gone stale its echoes are lost.
  ASSERT_EQ(router_rules(std::string(kDeaf) + " " + kSilent), 0);
  ASSERT_TRUE(testwait::until([&] {
    const auto t = run_phase(p);
    EXPECT_NE(t.router.state, State::Reply);
    return t.router.state == State::Lost;
  }));
}

// The same router answering echo until the moment it goes deaf and its
// upstream is cut: the reports about the echoes beyond it, heard since its
// last answer, show it there at once, without waiting for its silence to
// grow old (reports from before a last answer never do: see the dark
// router in LoopLab).
TEST_F(IcmpProbeLab, ARouterGoingDeafIsReportedByWhatItSaysOfTheEchoesBeyondIt) {
  auto p = std::make_shared<zr::probe::IcmpProbe>(rt, ip(lab::kTarget),
                                                  [] { return std::optional(ip(lab::kRouter)); });
  using State = zr::engine::RouterEcho::State;
  uint64_t answered_ms = 0;
  ASSERT_TRUE(testwait::until([&] {
    const auto t = run_phase(p);
    answered_ms = t.sent_ms;
    return t.router.state == State::Reply;
  }));
  ASSERT_EQ(router_rules(kDeaf), 0);
  ASSERT_EQ(lab::verb("cut"), 0);
  uint64_t reported_ms = 0;
  ASSERT_TRUE(testwait::until([&] {
    const auto t = run_phase(p);
    EXPECT_NE(t.router.state, State::Reply);
    reported_ms = t.sent_ms;
    return t.router.state == State::Reported;
  }));
  // An echo sent within ten seconds of an answer never stood on an older
  // report: this one stands on a report heard since.
  EXPECT_LT(reported_ms - answered_ms, 10'000u);
}

TEST_F(IcmpProbeLab, GatewayIsLookedUpAgainOnlyWhenFiveSecondsOld) {
  std::atomic<int> lookups{0};
  zr::probe::IcmpProbe p(rt, ip(lab::kRouter), [&] {
    ++lookups;
    return zr::probe::discover_gateway();
  });
  ASSERT_EQ(lab::verb("noroute"), 0);
  // The start-up answer serves for 5 s, counted from when it was found (a
  // machine too slow to ask within them makes that check moot).
  const auto found = p.gateway_cache().found_at;
  const bool young = std::chrono::steady_clock::now() - found < 5s;
  EXPECT_TRUE(p.gateway_reachable());
  if (young) {
    EXPECT_EQ(lookups, 0);
  }
  testwait::until([&] { return std::chrono::steady_clock::now() - found > 5s; });
  EXPECT_FALSE(p.gateway_reachable());
  EXPECT_EQ(lookups, 1);
  EXPECT_EQ(p.gateway_cache().gateway, std::nullopt);  // an absent answer is cached too
  EXPECT_FALSE(p.gateway_reachable());
  EXPECT_EQ(lookups, 1);
}

TEST_F(IcmpProbeLab, RefusedSocketsGiveTheStartUpLine) {
  ASSERT_EQ(lab::sh("sysctl -qw net.ipv4.ping_group_range='1 0'"), 0);
  testing::internal::CaptureStderr();
  zr::probe::IcmpProbe p(rt, ip(lab::kRouter));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("ping_group_range"), std::string::npos) << err;
  const auto echo = p.latency_echo();
  EXPECT_EQ(echo.outcome, zr::model::EchoStatus::SendFailed);
  EXPECT_EQ(echo.value, static_cast<uint32_t>(EACCES));
  lab::sh("sysctl -qw net.ipv4.ping_group_range='0 2147483647'");
}

TEST_F(IcmpProbeLab, PathTraceTaskQueuesTheHopTextOnceGivenAnIncident) {
  zr::pathtrace::RuntimeTasks tasks(rt);
  for (const bool to_server : {false, true}) {
    SCOPED_TRACE(to_server ? "the tracked server" : "the latency target");
    const char* dest = to_server ? lab::kServer : lab::kTarget;
    auto queue = std::make_shared<zr::engine::StoreQueue>();
    testing::internal::CaptureStderr();
    std::optional<zr::engine::IpAddress> server;
    if (to_server) server = zr::engine::IpAddress::parse(lab::kServer);
    auto trace = tasks.start_path_trace(server, queue);
    // Given to its incident while it may still be probing.
    trace->attach("incident-1-1");
    auto write = queue->pop();
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(write.has_value());
    auto* hop_text = std::get_if<zr::engine::StoreWrite::PathTrace>(&write->write);
    ASSERT_NE(hop_text, nullptr);
    EXPECT_EQ(hop_text->incident_id, "incident-1-1");
    auto hops = zr::pathtrace::parse_hops(hop_text->hop_text);
    ASSERT_EQ(hops.size(), 2u);
    EXPECT_EQ(zr::pathtrace::format_ipv4(*hops[0].addr), lab::kRouter);
    EXPECT_EQ(zr::pathtrace::format_ipv4(*hops[1].addr), dest);
    EXPECT_TRUE(hops[1].reached);
    EXPECT_EQ(err, "[zr-daemon] path trace for incident-1-1: 2 hop(s)\n");
  }

  // A closed queue drops the write without a word beyond the trace's line.
  auto queue = std::make_shared<zr::engine::StoreQueue>();
  queue->close();
  zr::pathtrace::IncidentTrace run(std::nullopt, queue, [](std::string_view) {});
  zr::pathtrace::run_path_trace(run, ip(lab::kTarget),
                                [](zr::probe::Ipv4) -> std::vector<zr::pathtrace::PathHop> {
                                  throw std::runtime_error("trace failed");
                                });
  run.attach("incident-1-2");
  EXPECT_FALSE(queue->pop().has_value());
}

TEST_F(IcmpProbeLab, ServerProbeTaskFillsTheEnginesList) {
  zr::pathtrace::RuntimeTasks tasks(rt);
  auto results = std::make_shared<zr::engine::ServerResults>();
  zr::engine::ServerTarget target{"lab server", 0, *zr::engine::IpAddress::parse(lab::kServer)};
  auto handle = tasks.start_server_probe(target, results);
  std::vector<zr::metrics::ProbeResult> got;
  // At once, then one second later; aborted right after the second, while
  // the task waits out the next second.
  ASSERT_TRUE(testwait::until([&] {
    for (auto& r : results->take()) got.push_back(r);
    return got.size() >= 2;
  }, testwait::kGenerous, 1ms));
  handle->abort();
  ASSERT_EQ(got.size(), 2u);
  for (const auto& r : got) {
    EXPECT_TRUE(r.rtt_ms.has_value());
    EXPECT_GT(r.at_ms, 0u);
  }
  EXPECT_GE(got[1].at_ms - got[0].at_ms, 950u);
  // A window past the third probe's time: an aborted task sends nothing more.
  std::this_thread::sleep_for(1100ms);
  EXPECT_TRUE(results->take().empty());
}
