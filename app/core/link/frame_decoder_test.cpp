/*
 * Feeds encoded envelopes to a ProtoFrameDecoder whose clock stands still and whose sink appends
 * to a vector, then checks both results of a decode: the returned sequence number and the values
 * delivered. Table tests build a new decoder for each case, because an answered uptime would
 * otherwise carry over into the next one. The connection and scratch space tests keep one decoder
 * on purpose, since that carried state is their subject.
 */
#include "core/link/frame_decoder.h"

#include <gtest/gtest.h>

#include "core/testing/envelopes.h"

namespace app::link {
namespace {

namespace pb = ::korvanelle::v1;
using testing::encode;

// The decoder's fixed "now". It is far above the ages subtracted from it, so kNow - 10'001 cannot
// wrap below zero.
constexpr uint64_t kNow = 1'700'000'000'000;

// A decoder together with what it delivered. The sink captures this, so an instance must stay
// where it was built; events is declared first and therefore exists before the decoder and
// outlives it.
struct Decoded {
  std::vector<DecodedEvent> events;
  ProtoFrameDecoder decoder{[this](DecodedEvent e) { events.push_back(std::move(e)); },
                            [] { return kNow; }};
  zr::util::Result<std::optional<uint64_t>> decode(const pb::Envelope& env) {
    return decoder.decode(encode(env));
  }
};

// Pins the limit from both sides, for a status (delivered but marked) and a tick (dropped). The
// future stamp guards the unsigned subtraction in decode(), and the zero stamp gives the largest
// possible age.
TEST(FrameDecoder, StalenessEdges) {
  struct Case {
    const char* name;
    uint64_t ts;
    bool stale;
  };
  const Case cases[] = {
      {"exactly 10,000 ms old", kNow - 10'000, false},
      {"10,001 ms old", kNow - 10'001, true},
      {"stamped now", kNow, false},
      {"stamped in the future", kNow + 60'000, false},
      {"epoch zero", 0, true},
  };
  for (const auto& c : cases) {
    Decoded d;
    pb::Envelope status = testing::event(7, c.ts);
    // Sets the kind without a status inside. No answer has been decoded by this decoder, so the
    // uptime check does not apply and age alone decides the result.
    status.mutable_event()->mutable_status_changed();
    auto seq = d.decode(status);
    ASSERT_TRUE(seq.ok()) << c.name;
    EXPECT_EQ(*seq, std::optional<uint64_t>(7)) << c.name;
    ASSERT_EQ(d.events.size(), 1u) << c.name;
    EXPECT_EQ(std::get<StatusUpdate>(d.events[0]).isStale, c.stale) << c.name;

    // A second decoder, so that the count below covers the tick alone.
    Decoded t;
    seq = t.decode(testing::tick(8, c.ts, 12.5f));
    EXPECT_EQ(*seq, std::optional<uint64_t>(8)) << c.name << ": seq returned even when dropped";
    EXPECT_EQ(t.events.size(), c.stale ? 0u : 1u) << c.name;
  }
}

// Runs the event kinds the decoder names, plus an event with no kind, through one table. A kind
// that delivers nothing must still return its seq, or the connection would not remember having
// passed it.
TEST(FrameDecoder, EveryEventKind) {
  enum Expect { kNothing, kActivity, kLatency, kStatus, kNetmon };
  struct Case {
    const char* name;
    void (*set)(pb::Event&);
    Expect expect;
  };
  const Case cases[] = {
      {"no kind", [](pb::Event&) {}, kNothing},
      {"high latency", [](pb::Event& e) { e.mutable_high_latency(); }, kNothing},
      {"network healthy", [](pb::Event& e) { e.mutable_network_healthy(); }, kActivity},
      {"packet loss", [](pb::Event& e) { e.mutable_packet_loss(); }, kActivity},
      {"internet disconnected", [](pb::Event& e) { e.mutable_internet_disconnected(); }, kActivity},
      {"internet recovered", [](pb::Event& e) { e.mutable_internet_recovered(); }, kActivity},
      {"dns failure", [](pb::Event& e) { e.mutable_dns_failure(); }, kActivity},
      {"gateway failure", [](pb::Event& e) { e.mutable_gateway_failure(); }, kActivity},
      {"tick without measurement", [](pb::Event& e) { e.mutable_measurement_tick(); }, kLatency},
      {"status changed without status", [](pb::Event& e) { e.mutable_status_changed(); }, kStatus},
      {"netmon", [](pb::Event& e) { e.mutable_netmon_event(); }, kNetmon},
  };
  for (const auto& c : cases) {
    Decoded d;
    // Stamped now, so staleness cannot be the reason a case delivers nothing.
    pb::Envelope env = testing::event(41, kNow);
    c.set(*env.mutable_event());
    auto seq = d.decode(env);
    ASSERT_TRUE(seq.ok()) << c.name;
    EXPECT_EQ(*seq, std::optional<uint64_t>(41)) << c.name;
    // Leaves before events[0] is read, as there is none. The kNothing case in the switch below is
    // thus not reached; it only completes the enum.
    if (c.expect == kNothing) {
      EXPECT_TRUE(d.events.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(d.events.size(), 1u) << c.name;
    const DecodedEvent& e = d.events[0];
    switch (c.expect) {
      case kActivity: EXPECT_TRUE(std::holds_alternative<IncidentActivity>(e)) << c.name; break;
      // Reading an unset submessage yields its defaults, so a tick without a measurement is
      // delivered as 0 ms rather than skipped.
      case kLatency: EXPECT_EQ(std::get<LatencySample>(e).latencyMs, 0.0) << c.name; break;
      case kStatus: {
        const auto& s = std::get<StatusUpdate>(e);
        EXPECT_FALSE(s.isStale);
        EXPECT_EQ(s.status.verdict.text, "");
        EXPECT_EQ(s.status.verdict.culprit, Verdict::CulpritTag::inconclusive);
        EXPECT_EQ(s.status.health, 0) << "the wire's zero, not the model default";
        break;
      }
      case kNetmon: EXPECT_EQ(std::get<NetmonLine>(e).line, "netmon event") << c.name; break;
      case kNothing: break;
    }
  }
}

// Frames that carry no event return nullopt, whether or not they deliver something. An empty
// incident list still counts as one value, which lets the model learn that there are none; two
// incidents also arrive as one value.
TEST(FrameDecoder, ResponsesAndNonEvents) {
  struct Case {
    const char* name;
    pb::Envelope env;
    size_t events;
  };
  pb::Envelope statusResp;
  statusResp.mutable_response()->mutable_status()->set_uptime_ms(42);
  pb::Envelope emptyIncidents;
  emptyIncidents.mutable_response()->mutable_incidents();
  pb::Envelope twoIncidents;
  twoIncidents.mutable_response()->mutable_incidents()->add_incidents()->set_id("a");
  twoIncidents.mutable_response()->mutable_incidents()->add_incidents()->set_id("b");
  pb::Envelope request;
  request.mutable_request()->mutable_subscribe();
  pb::Envelope config;
  config.mutable_response()->mutable_config();
  const Case cases[] = {
      {"subscription ack", testing::ackReply(), 0},
      {"status response", statusResp, 1},
      {"empty incident list", emptyIncidents, 1},
      {"two incidents", twoIncidents, 1},
      {"request payload", request, 0},
      {"config response", config, 0},
      {"error response", testing::errorReply("x"), 0},
  };
  for (const auto& c : cases) {
    Decoded d;
    auto seq = d.decode(c.env);
    ASSERT_TRUE(seq.ok()) << c.name;
    EXPECT_EQ(*seq, std::nullopt) << c.name;
    EXPECT_EQ(d.events.size(), c.events) << c.name;
  }

  // The table only counts values; the contents and order of the list are checked here, with new
  // decoders so that the value sits at index 0.
  Decoded d;
  (void)d.decode(twoIncidents);
  const auto& list = std::get<IncidentListUpdate>(d.events.at(0)).incidents;
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, "a");
  EXPECT_EQ(list[1].id, "b");
  Decoded s;
  (void)s.decode(statusResp);
  EXPECT_EQ(std::get<StatusUpdate>(s.events.at(0)).status.uptimeMs, 42u);
  EXPECT_FALSE(std::get<StatusUpdate>(s.events.at(0)).isStale);
}

// Within one connection the status answer is the newest status: a status
// event below its uptime was published before it and is passed over (its
// seq still counts); a new connection forgets the answer.
TEST(FrameDecoder, StatusEventsOlderThanTheAnswerOnTheirConnectionArePassedOver) {
  auto statusEvent = [](uint64_t seq, uint64_t uptimeMs) {
    pb::Envelope env = testing::event(seq, kNow);
    env.mutable_event()->mutable_status_changed()->mutable_status()->set_uptime_ms(uptimeMs);
    return env;
  };
  pb::Envelope answer;
  answer.mutable_response()->mutable_status()->set_uptime_ms(5'000);
  Decoded d;
  d.decoder.beginConnection();
  // With no answer to compare against, the event is delivered whatever its uptime.
  EXPECT_EQ(*d.decode(statusEvent(1, 4'000)), std::optional<uint64_t>(1)) << "no answer yet";
  EXPECT_EQ(*d.decode(answer), std::nullopt);
  // 4,999 is below the answered 5,000: nothing is delivered, yet seq 2 is returned.
  EXPECT_EQ(*d.decode(statusEvent(2, 4'999)), std::optional<uint64_t>(2));
  EXPECT_EQ(*d.decode(statusEvent(3, 5'000)), std::optional<uint64_t>(3));
  EXPECT_EQ(*d.decode(statusEvent(4, 5'200)), std::optional<uint64_t>(4));
  // Forgets the 5,000. Without this call the uptime of 100 on the next line would be passed over
  // as old.
  d.decoder.beginConnection();
  EXPECT_EQ(*d.decode(statusEvent(1, 100)), std::optional<uint64_t>(1));
  std::vector<uint64_t> uptimes;
  for (const auto& e : d.events) uptimes.push_back(std::get<StatusUpdate>(e).status.uptimeMs);
  // 5,000 stands twice: first from the answer, then from event 3, whose equal uptime is not older.
  // The dropped 4,999 is missing.
  EXPECT_EQ(uptimes, (std::vector<uint64_t>{4'000, 5'000, 5'000, 5'200, 100}));
}

TEST(FrameDecoder, UndecodableBytesAreAnErrorAndQueueNothing) {
  Decoded d;
  auto r = d.decoder.decode(std::string("\x0A\x05\x01", 3));
  ASSERT_FALSE(r.ok());
  // rfind from position 0 can only match at the start, so this checks the prefix and leaves the
  // rest of the text open.
  EXPECT_EQ(r.error().rfind("protobuf decode error: ", 0), 0u) << r.error();
  EXPECT_TRUE(d.events.empty());
}

// One decoder parses every frame of a connection in the same scratch space:
// a frame far larger than it, a malformed one between, and small ones
// after each come out whole.
TEST(FrameDecoder, OneDecoderKeepsEachFrameWholeAcrossSizesAndErrors) {
  pb::Envelope bigList;
  // The texts alone come to 200 × 64 = 12,800 bytes, so the arena has to take blocks beyond its
  // own 4,096.
  for (int i = 0; i < 200; ++i) {
    auto* inc = bigList.mutable_response()->mutable_incidents()->add_incidents();
    inc->set_id("incident-" + std::to_string(i));
    inc->mutable_verdict()->set_text(std::string(64, static_cast<char>('a' + i % 26)));
  }
  // Guards the premise of the test: a list that shrank to fit the first block would no longer
  // exercise the growth.
  ASSERT_GT(bigList.ByteSizeLong(), 8192u);
  Decoded d;
  EXPECT_EQ(*d.decode(testing::tick(1, kNow, 10.5f)), std::optional<uint64_t>(1));
  ASSERT_TRUE(d.decode(bigList).ok());
  EXPECT_FALSE(d.decoder.decode(std::string("\x0A\x05\x01", 3)).ok());
  EXPECT_EQ(*d.decode(testing::tick(2, kNow, 20.25f)), std::optional<uint64_t>(2));
  ASSERT_TRUE(d.decode(bigList).ok());
  EXPECT_EQ(*d.decode(testing::tick(3, kNow, 30.0f)), std::optional<uint64_t>(3));

  // Six decodes, five values: the malformed frame adds none. Ticks are at 0, 2 and 4, the lists at
  // 1 and 3.
  ASSERT_EQ(d.events.size(), 5u);
  std::vector<double> latencies;
  for (size_t i : {0u, 2u, 4u}) latencies.push_back(std::get<LatencySample>(d.events[i]).latencyMs);
  // The ticks are built from floats; these values have exact binary forms, so comparing them as
  // doubles is exact.
  EXPECT_EQ(latencies, (std::vector<double>{10.5, 20.25, 30.0}));
  for (size_t i : {1u, 3u}) {
    const auto& list = std::get<IncidentListUpdate>(d.events[i]).incidents;
    ASSERT_EQ(list.size(), 200u);
    EXPECT_EQ(list[199].id, "incident-199");
    // 199 % 26 is 17, so the last text is 64 times 'r'. Comparing the last incident shows that the
    // list arrived whole.
    EXPECT_EQ(list[199].verdict.text, std::string(64, static_cast<char>('a' + 199 % 26)));
  }
}

}  // namespace
}  // namespace app::link
