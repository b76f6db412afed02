/*
 * Drives one IncidentTrace at a time through its two events, being attached to an incident and
 * finishing, and looks at what it queues and logs. A real StoreQueue receives the writes and a
 * lambda collects the log lines, so no probing or database is involved. The cases cover both
 * orders of the events, a trace that is never attached, and when a trace may still be adopted.
 */
#include "pathtrace/incident_trace.h"

#include <gtest/gtest.h>

#include <variant>

namespace {

using zr::engine::IpAddress;
using zr::engine::StoreQueue;
using zr::engine::StoreWrite;
using zr::pathtrace::IncidentTrace;
using zr::pathtrace::PathHop;

const std::vector<PathHop> kHops = {{1.5f, zr::pathtrace::Ipv4{192, 0, 2, 1}, false, 1},
                                    {std::nullopt, std::nullopt, false, 2}};

// The hop texts queued so far, with their incidents.
std::vector<std::pair<std::string, std::string>> queued(StoreQueue& q) {
  // The queue is closed before it is drained, so a test calls this only after its last step on the
  // trace.
  q.close();
  std::vector<std::pair<std::string, std::string>> out;
  while (auto w = q.pop()) {
    if (auto* t = std::get_if<StoreWrite::PathTrace>(&w->write))
      out.emplace_back(t->incident_id, t->hop_text);
  }
  return out;
}

}  // namespace

TEST(IncidentTrace, HopsReachTheIncidentWhicheverComesFirst) {
  // Attached first, the write comes from finish(); finished first, it comes from attach(). Both
  // orders must give the same single write and single line.
  for (const bool attach_first : {true, false}) {
    SCOPED_TRACE(attach_first ? "given to the incident, then ended" : "ended, then given");
    auto q = std::make_shared<StoreQueue>();
    std::vector<std::string> lines;
    IncidentTrace t(std::nullopt, q, [&](std::string_view l) { lines.emplace_back(l); });
    if (attach_first) t.attach("incident-9-1");
    t.finish(kHops);
    if (!attach_first) t.attach("incident-9-1");
    // The trace already holds an incident id, so this call returns before it can queue a second
    // write.
    t.attach("incident-9-2");  // only the first counts
    EXPECT_EQ(queued(*q), (std::vector<std::pair<std::string, std::string>>{
                              {"incident-9-1", zr::pathtrace::hop_text(kHops)}}));
    EXPECT_EQ(lines, std::vector<std::string>{"[zr-daemon] path trace for incident-9-1: 2 hop(s)"});
  }
}

TEST(IncidentTrace, NeverGivenToAnIncidentItWritesNothing) {
  auto q = std::make_shared<StoreQueue>();
  std::vector<std::string> lines;
  IncidentTrace t(std::nullopt, q, [&](std::string_view l) { lines.emplace_back(l); });
  // Without an incident id, finish() only stores the hop text and delivers nothing.
  t.finish(kHops);
  EXPECT_TRUE(queued(*q).empty());
  EXPECT_TRUE(lines.empty());
}

TEST(IncidentTrace, AdoptableWhileProbingUnclaimedAndAimedAlike) {
  const auto server = IpAddress::parse("198.51.100.7");
  auto q = std::make_shared<StoreQueue>();
  IncidentTrace to_target(std::nullopt, q, [](std::string_view) {});
  // An empty server stands for the latency target and matches only another empty one.
  EXPECT_TRUE(to_target.adoptable(std::nullopt));
  EXPECT_FALSE(to_target.adoptable(server));
  IncidentTrace to_server(server, q, [](std::string_view) {});
  EXPECT_TRUE(to_server.adoptable(server));
  EXPECT_FALSE(to_server.adoptable(std::nullopt));
  // Attaching ends adoptability although the trace is still running.
  to_server.attach("incident-9-1");
  EXPECT_FALSE(to_server.adoptable(server));
  // Finishing ends it too, even with no hops and no incident attached.
  to_target.finish({});
  EXPECT_FALSE(to_target.adoptable(std::nullopt));
}
