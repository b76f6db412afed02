/*
 * Checks the mirror's conversions in both directions and the small helpers beside them. The
 * ApplyDaemonConfig tests copy hand-built configurations into a mirror and look at which values
 * are replaced, kept or brought into range. The Sections tests go the other way, from a mirror to
 * the message that would be sent, with tables for rounding, trimming and port limits. Many
 * expected values are the mirror's own defaults, such as 2, 150 and 8787, so changing a default
 * breaks tests here as well.
 */
#include "core/live/settings_mirror.h"

#include <gtest/gtest.h>

#include <limits>

namespace app::live {
namespace {

namespace pb = ::korvanelle::v1;

TEST(ApplyDaemonConfig, CopiesSectionsWithZeroGuards) {
  SettingsMirror m;
  // Both fields start away from their defaults; otherwise the checks that an empty host and a port
  // of 0 clear them would pass without any copy.
  m.primaryTargetHost = "198.51.100.7";
  m.customTargetPort = 443;
  pb::Config c;
  auto* mon = c.mutable_monitoring();
  mon->set_interval_ms(500);
  mon->set_loss_threshold_pct(0);       // unset: kept
  mon->set_latency_threshold_ms(-1);    // nonsense: kept
  mon->set_jitter_threshold_ms(12.5f);
  mon->set_primary_target("");          // clears
  c.mutable_notifications()->set_on_incident(false);
  c.mutable_notifications()->set_sound(true);
  c.mutable_general()->set_start_monitoring_on_launch(false);
  c.mutable_logs()->set_retention_hours(0);  // kept
  c.mutable_custom_target()->set_enabled(true);
  c.mutable_custom_target()->set_host("203.0.113.9");
  c.mutable_custom_target()->set_port(0);    // none
  c.mutable_stream()->set_enabled(true);
  c.mutable_stream()->set_port(0);           // kept
  applyDaemonConfig(m, c);

  EXPECT_EQ(m.pingIntervalMs, 500);
  EXPECT_EQ(m.lossThresholdPct, 2);
  EXPECT_EQ(m.latencyThresholdMs, 150);
  EXPECT_EQ(m.jitterThresholdMs, 12.5);
  EXPECT_EQ(m.primaryTargetHost, "");
  EXPECT_FALSE(m.notifyOnIncident);
  // on_recovery was not set above. The section is present, so the message's false is copied over
  // the mirror's true; guards for unset values exist for numbers, not for flags.
  EXPECT_FALSE(m.notifyOnRecovery);
  EXPECT_TRUE(m.notificationSound);
  EXPECT_FALSE(m.startMonitoringOnLaunch);
  EXPECT_EQ(m.retentionHours, 2);
  EXPECT_TRUE(m.customTargetEnabled);
  EXPECT_EQ(m.customTargetHost, "203.0.113.9");
  EXPECT_EQ(m.customTargetPort, std::nullopt);
  EXPECT_TRUE(m.streamEnabled);
  // The guard covers the port alone: the same section has just switched the stream on.
  EXPECT_EQ(m.streamPort, 8787);
}

TEST(ApplyDaemonConfig, AbsentSectionsLeaveValues) {
  SettingsMirror m;
  m.primaryTargetHost = "192.0.2.1";
  m.notifyOnIncident = false;
  m.customTargetPort = 9000;
  // Three fields were moved off their defaults first, so a copy that reset the mirror to defaults
  // would show up as a difference.
  const SettingsMirror before = m;
  applyDaemonConfig(m, pb::Config{});
  EXPECT_EQ(m, before);

  pb::Config c;
  c.mutable_logs()->set_retention_hours(48);
  c.mutable_stream()->set_port(9100);
  c.mutable_monitoring()->set_loss_threshold_pct(0.1f);
  applyDaemonConfig(m, c);
  EXPECT_EQ(m.retentionHours, 48);
  EXPECT_EQ(m.streamPort, 9100);
  // Comparing with the double 0.1 would fail, since 0.1f widened is a slightly different number.
  EXPECT_EQ(m.lossThresholdPct, static_cast<double>(0.1f));  // widened exactly
}

TEST(Sections, MonitoringRoundingAndTrimming) {
  struct Case {
    double interval;
    uint32_t sent;
  } cases[] = {{150.5, 151}, {150.4, 150}, {200, 200}, {-5, 0}, {1e12, 4294967295u}};
  // 150.5 and 150.4 lie on either side of the rounding point; -5 and 1e12 land on the two ends of
  // the unsigned 32-bit range.
  for (const auto& c : cases) {
    SettingsMirror m;
    m.pingIntervalMs = c.interval;
    EXPECT_EQ(monitoringSection(m).interval_ms(), c.sent) << c.interval;
  }
  struct Trim {
    std::string in, out;
  } trims[] = {{" 192.0.2.1\t", "192.0.2.1"},
               {"192.0.2.1\n", "192.0.2.1\n"},
               {"\xC2\xA0" "host\xE2\x80\x83", "host"},
               {" \t ", ""}};
  // The second row keeps its line feed, which is not among the trimmed characters. The third has a
  // two-byte separator in front and a three-byte one behind, and the last is blank throughout and
  // ends up empty.
  for (const auto& t : trims) {
    SettingsMirror m;
    m.primaryTargetHost = t.in;
    auto s = monitoringSection(m);
    EXPECT_EQ(s.primary_target(), t.out);
    EXPECT_EQ(m.primaryTargetHost, t.in);  // the mirror is not rewritten
    // The builder leaves the target list empty and sends the test server in its own field.
    EXPECT_EQ(s.targets_size(), 0);
  }
  SettingsMirror m;
  m.latencyThresholdMs = 99.5;
  // 99.5 has an exact float form, so plain equality works; unlike the interval, thresholds are not
  // rounded to whole numbers.
  EXPECT_EQ(monitoringSection(m).latency_threshold_ms(), 99.5f);
}

TEST(Sections, OtherSections) {
  SettingsMirror m;
  m.notifyOnRecovery = false;
  m.notificationSound = true;
  m.retentionHours = 72;
  m.startMonitoringOnLaunch = false;
  m.streamEnabled = true;
  m.streamPort = 9001;
  auto n = notificationSection(m);
  // Left at its default of true, next to two flags that were changed, so flags wired to the wrong
  // field would be noticed.
  EXPECT_TRUE(n.on_incident());
  EXPECT_FALSE(n.on_recovery());
  EXPECT_TRUE(n.sound());
  auto l = logsSection(m);
  EXPECT_EQ(l.retention_hours(), 72u);
  EXPECT_FALSE(l.debug_mode());
  // true is passed against a mirror whose own launch flag is false, which shows that the two flags
  // are not mixed up.
  auto g = generalSection(m, true);
  EXPECT_TRUE(g.launch_at_login());
  EXPECT_FALSE(g.start_monitoring_on_launch());
  auto s = streamSection(m);
  EXPECT_TRUE(s.enabled());
  EXPECT_EQ(s.port(), 9001u);
}

// What the service stores is brought into range by the same rule when it is
// mirrored: a configuration written by another version, or by hand, never
// puts a value in the mirror that the service does not use.
TEST(ApplyDaemonConfig, ValuesOutOfRangeAreMirroredAsTheServiceUsesThem) {
  SettingsMirror m;
  pb::Config c;
  c.mutable_monitoring()->set_interval_ms(4294967295u);
  // NaN and infinity reach their results by different ways. NaN fails the "above 0" guard, so the
  // mirror keeps its 2; infinity passes the guard, and the range function turns it into 150.
  c.mutable_monitoring()->set_loss_threshold_pct(std::numeric_limits<float>::quiet_NaN());
  c.mutable_monitoring()->set_latency_threshold_ms(std::numeric_limits<float>::infinity());
  // Within range, so it has to come through unchanged, while the interval, retention and port
  // around it are cut to 10000, 168 and 65535.
  c.mutable_monitoring()->set_jitter_threshold_ms(400.0f);
  c.mutable_logs()->set_retention_hours(100000);
  c.mutable_stream()->set_port(70000);
  applyDaemonConfig(m, c);
  EXPECT_EQ(m.pingIntervalMs, 10000);
  EXPECT_EQ(m.lossThresholdPct, 2);
  EXPECT_EQ(m.latencyThresholdMs, 150);
  EXPECT_EQ(m.jitterThresholdMs, 400);
  EXPECT_EQ(m.retentionHours, 168);
  EXPECT_EQ(m.streamPort, 65535);
}

TEST(StreamPort, ClampAndAddresses) {
  // The two sides are treated differently: a port below 1024 falls back to 8787, while one above
  // 65535 is cut to 65535. 1023 and 1024 mark the boundary.
  struct Case {
    int64_t in, out;
  } cases[] = {{1024, 1024}, {1023, 8787}, {80, 8787}, {0, 8787}, {-1, 8787}, {70000, 65535}, {65535, 65535}};
  for (const auto& c : cases) EXPECT_EQ(clampedStreamPort(c.in), c.out) << c.in;

  EXPECT_EQ(streamOverlayDisplayURL(8787), "http://127.0.0.1:8787/overlay");
  EXPECT_EQ(streamOverlayURL(8787, ""), "http://127.0.0.1:8787/overlay");
  EXPECT_EQ(streamOverlayURL(9000, "abc123"), "http://127.0.0.1:9000/overlay?token=abc123");
}

TEST(Sections, CustomTargetPortLimitsAndUntrimmedHost) {
  struct Case {
    std::optional<int64_t> port;
    uint32_t sent;
  } cases[] = {{std::nullopt, 0}, {-5, 0}, {0, 0}, {27015, 27015},
               {4'294'967'295, 4'294'967'295u}, {5'000'000'000, 4'294'967'295u}};
  // No port, a negative port and 0 all go out as 0. The last two rows show the upper limit being
  // reached and then exceeded, where the value stays at the limit instead of wrapping.
  for (const auto& c : cases) {
    SettingsMirror m;
    m.customTargetEnabled = true;
    m.customTargetLabel = "Match";
    m.customTargetHost = " 192.0.2.9 ";
    m.customTargetPort = c.port;
    const auto s = customTargetSection(m);
    // The -1 merely labels a failure in the row without a port.
    EXPECT_EQ(s.port(), c.sent) << c.port.value_or(-1);
    EXPECT_TRUE(s.enabled());
    EXPECT_EQ(s.label(), "Match");
    // The blanks are still there, unlike those of the test server's host, which monitoringSection
    // trims.
    EXPECT_EQ(s.host(), " 192.0.2.9 ");
  }
}

}  // namespace
}  // namespace app::live
