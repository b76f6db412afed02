// A reply that comes after the latency threshold is a high latency, not a
// loss: the echoes' wait decides what is lost, and the engine judges what
// came back. The book and the engine here are the ones the service runs;
// only the clock is the test's.
#include <gtest/gtest.h>

#include <optional>

#include "echo/echo_book.h"
#include "engine/scenario.h"

using namespace std::chrono_literals;
namespace v1 = korvanelle::v1;

TEST(EchoWait, RepliesPastTheLatencyThresholdAreLatencyAndOnlyMissingOnesAreLoss) {
  struct Row {
    std::optional<int> reply_ms;  // none: no reply ever comes
    float latency_ms;             // expected, when replies came
    float loss_pct;
    const char* verdict;
  };
  const char* healthy = "Monitoring controls are healthy.";
  const char* delay =
      "Delay is elevated to the reference host, but the source is inconclusive without independent "
      "controls.";
  const Row rows[] = {
      {100, 100, 0, healthy},
      {149, 149, 0, healthy},
      {151, 151, 0, delay},
      {300, 300, 0, delay},
      {999, 999, 0, delay},
      {1500, 1500, 0, delay},
      {std::nullopt, 0, 100,
       "The reference host is not responding, but router, DNS, and at least one internet control "
       "still respond. "
       "The source is inconclusive."},
  };
  constexpr zr::probe::Ipv4 kTarget = 0x01010101;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reply_ms ? std::to_string(*row.reply_ms) + " ms" : std::string("no reply"));
    zr::engine::testing::ScenarioRig rig;
    zr::probe::EchoBook book;
    const auto t0 = std::chrono::steady_clock::time_point(std::chrono::hours(1));
    for (uint64_t i = 0; i < 20; ++i) {
      // Ticks 200 ms apart; each echo waits the service's full wait.
      const auto sent = t0 + i * 200ms;
      const uint16_t seq =
          book.add(i, static_cast<uint16_t>(i), kTarget, 0, sent, zr::engine::kEchoWait);
      zr::engine::ProbeTick tick;
      tick.sent_ms = rig.clock->epoch;
      tick.reach = {true, true, true, 1, 2};
      if (row.reply_ms) {
        const auto at = sent + std::chrono::milliseconds(*row.reply_ms);
        EXPECT_TRUE(book.expire(at).empty()) << "lost before its reply came";
        auto answered = book.match(seq, kTarget);
        ASSERT_TRUE(answered);
        EXPECT_EQ(answered->owner, i);
        tick.echo = {zr::model::EchoStatus::Reply, static_cast<uint32_t>(*row.reply_ms) * 1000};
        tick.reach.controls_up = 2;
      } else {
        auto lost = book.expire(sent + zr::engine::kEchoWait);
        ASSERT_EQ(lost.size(), 1u);
        EXPECT_EQ(lost[0].owner, i);
        tick.echo = {zr::model::EchoStatus::NoReply, 0};
      }
      tick.controls.a = tick.echo;
      rig.engine->ingest(tick);
      rig.clock->advance(200);
    }
    const v1::Status s = rig.engine->proto_status();
    if (row.reply_ms) {
      ASSERT_TRUE(s.metrics().has_latency_ms());
      EXPECT_NEAR(s.metrics().latency_ms(), row.latency_ms, 0.01);
    } else {
      EXPECT_FALSE(s.metrics().has_latency_ms());
    }
    EXPECT_FLOAT_EQ(s.metrics().loss_pct(), row.loss_pct);
    EXPECT_EQ(s.verdict().text(), row.verdict);
  }
}
