/*
 * Moves settings between the application's mirror and the service's configuration messages, in
 * both directions. Inbound, applyDaemonConfig and readBackAsStored share copyConfig and differ in
 * whether numbers pass through the service's ranges. Outbound, one builder per section reads the
 * mirror without changing it, with toU32 and trimSpaces fitting values to the wire. The two
 * directions are not exact inverses: an interval sent as 0 reads back as unset, and thresholds are
 * narrowed to float on the way out. No state is kept between calls.
 */
#include "core/live/settings_mirror.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "util/settings_range.h"

namespace app::live {

namespace pb = ::korvanelle::v1;
namespace range = ::zr::util::settings;

namespace {

// `inForce`: each value as the service puts it in force (its ranges), or as
// it stands in the configuration.
void copyConfig(SettingsMirror& m, const pb::Config& config, bool inForce) {
  // The guards below test the raw value before these run. Ranging first would turn "unset" into a
  // value: a stream port of 0 ranges to 8787 and would overwrite a mirrored 9100.
  auto interval = [inForce](uint32_t v) { return inForce ? range::probe_interval_ms(v) : v; };
  auto loss = [inForce](float v) { return inForce ? range::loss_threshold_pct(v) : v; };
  auto latency = [inForce](float v) { return inForce ? range::latency_threshold_ms(v) : v; };
  auto jitter = [inForce](float v) { return inForce ? range::jitter_threshold_ms(v) : v; };
  auto retention = [inForce](uint32_t v) { return inForce ? range::retention_hours(v) : v; };
  auto port = [inForce](uint32_t v) { return inForce ? range::stream_port(v) : v; };
  if (config.has_monitoring()) {
    const auto& s = config.monitoring();
    // The service's ranges (util/settings_range.h), so that the mirror holds
    // what is in force even when the stored value is not.
    if (s.interval_ms() != 0) m.pingIntervalMs = interval(s.interval_ms());
    // NaN fails this comparison, so it counts as unset along with zero and negatives. Infinity
    // passes it and is left to the range function.
    if (s.loss_threshold_pct() > 0)
      m.lossThresholdPct = loss(s.loss_threshold_pct());
    if (s.latency_threshold_ms() > 0)
      m.latencyThresholdMs = latency(s.latency_threshold_ms());
    if (s.jitter_threshold_ms() > 0)
      m.jitterThresholdMs = jitter(s.jitter_threshold_ms());
    // No guard here: an empty host is a real value, the service's default, and has to replace one
    // shown earlier.
    m.primaryTargetHost = s.primary_target();
  }
  if (config.has_notifications()) {
    const auto& s = config.notifications();
    m.notifyOnIncident = s.on_incident();
    m.notifyOnRecovery = s.on_recovery();
    m.notificationSound = s.sound();
  }
  if (config.has_general()) {
    m.startMonitoringOnLaunch = config.general().start_monitoring_on_launch();
  }
  if (config.has_logs() && config.logs().retention_hours() != 0) {
    m.retentionHours = retention(config.logs().retention_hours());
  }
  if (config.has_custom_target()) {
    const auto& s = config.custom_target();
    m.customTargetEnabled = s.enabled();
    m.customTargetLabel = s.label();
    m.customTargetHost = s.host();
    // Unlike the stream port below, a port of 0 clears the mirror's value instead of keeping it.
    // No range is applied, even with inForce set.
    m.customTargetPort =
        s.port() == 0 ? std::nullopt : std::optional<int64_t>(static_cast<int64_t>(s.port()));
  }
  if (config.has_stream()) {
    m.streamEnabled = config.stream().enabled();
    if (config.stream().port() != 0) m.streamPort = port(config.stream().port());
  }
}

}  // namespace

void applyDaemonConfig(SettingsMirror& m, const pb::Config& config) { copyConfig(m, config, true); }

// The guards for unset values still apply; an interval of 50 comes back as 50.
void readBackAsStored(SettingsMirror& m, const pb::Config& config) { copyConfig(m, config, false); }

uint32_t toU32(double value) {
  // NaN has to go first: it fails both comparisons below, and converting it to an integer is
  // undefined. The bounds then keep the cast in range: 150.5 gives 151, -5 gives 0 and 1e12 gives
  // 4294967295.
  if (std::isnan(value)) return 0;
  const double r = std::round(value);
  if (r <= 0) return 0;
  if (r >= static_cast<double>(std::numeric_limits<uint32_t>::max())) {
    return std::numeric_limits<uint32_t>::max();
  }
  return static_cast<uint32_t>(r);
}

std::string trimSpaces(const std::string& text) {
  // The space separators of Unicode besides the ASCII blank and tab, in UTF-8.
  static const char* const kWide[] = {
      "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
      "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87",
      "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xAF", "\xE2\x81\x9F",
      "\xE3\x80\x80"};
  // Gives the separator's full length in bytes, so the loops below step over whole characters and
  // never cut one in two; 0 ends them.
  auto spaceAt = [&](size_t pos, bool backwards) -> size_t {
    // Length of the space separator ending (backwards) or starting at pos.
    if (backwards) {
      if (pos == 0) return 0;
      const char c = text[pos - 1];
      if (c == ' ' || c == '\t') return 1;
      for (const char* w : kWide) {
        const std::string_view sv(w);
        // The size test must come first: positions are unsigned, so near the start of the text the
        // subtraction would wrap and compare would throw.
        if (pos >= sv.size() && text.compare(pos - sv.size(), sv.size(), sv) == 0) return sv.size();
      }
      return 0;
    }
    if (pos >= text.size()) return 0;
    if (text[pos] == ' ' || text[pos] == '\t') return 1;
    for (const char* w : kWide) {
      const std::string_view sv(w);
      if (text.compare(pos, sv.size(), sv) == 0) return sv.size();
    }
    return 0;
  };
  size_t begin = 0;
  while (size_t n = spaceAt(begin, false)) begin += n;
  size_t end = text.size();
  // For two bytes of blank, "host" and three bytes of blank, begin is 2 and end goes from 9 to 6,
  // leaving "host". Text that is all blanks has begin at its end already, so the loop does not run
  // and the result is empty.
  while (end > begin) {
    const size_t n = spaceAt(end, true);
    if (n == 0) break;
    end -= n;
  }
  return text.substr(begin, end - begin);
}

pb::MonitoringConfig monitoringSection(const SettingsMirror& m) {
  pb::MonitoringConfig s;
  s.set_interval_ms(toU32(m.pingIntervalMs));
  // Narrowing to float changes some values: 0.1 reads back as 0.1f widened, not as the double
  // typed.
  s.set_loss_threshold_pct(static_cast<float>(m.lossThresholdPct));
  s.set_latency_threshold_ms(static_cast<float>(m.latencyThresholdMs));
  s.set_jitter_threshold_ms(static_cast<float>(m.jitterThresholdMs));
  s.set_primary_target(trimSpaces(m.primaryTargetHost));
  return s;
}

pb::NotificationConfig notificationSection(const SettingsMirror& m) {
  pb::NotificationConfig s;
  s.set_on_incident(m.notifyOnIncident);
  s.set_on_recovery(m.notifyOnRecovery);
  s.set_sound(m.notificationSound);
  return s;
}

pb::LogsConfig logsSection(const SettingsMirror& m) {
  pb::LogsConfig s;
  s.set_retention_hours(toU32(static_cast<double>(m.retentionHours)));
  // The mirror has no field for debug mode, so a logs section built here carries it as off.
  s.set_debug_mode(false);
  return s;
}

pb::GeneralConfig generalSection(const SettingsMirror& m, bool launchAtLogin) {
  pb::GeneralConfig s;
  // Comes from the caller because the mirror does not hold it; copyConfig does not read it back
  // either.
  s.set_launch_at_login(launchAtLogin);
  s.set_start_monitoring_on_launch(m.startMonitoringOnLaunch);
  return s;
}

pb::StreamConfig streamSection(const SettingsMirror& m) {
  pb::StreamConfig s;
  s.set_enabled(m.streamEnabled);
  // Limited to 32 bits here, not to usable ports: 80 goes out as 80. clampedStreamPort is a
  // separate step.
  s.set_port(toU32(static_cast<double>(m.streamPort)));
  return s;
}

pb::TargetConfig customTargetSection(const SettingsMirror& m) {
  pb::TargetConfig s;
  s.set_enabled(m.customTargetEnabled);
  s.set_label(m.customTargetLabel);
  s.set_host(m.customTargetHost);
  const int64_t port = m.customTargetPort.value_or(0);
  // The clamp is done in 64 bits, before the cast. Casting first would wrap 5000000000 to
  // 705032704 instead of giving 4294967295.
  s.set_port(static_cast<uint32_t>(
      std::clamp<int64_t>(port, 0, std::numeric_limits<uint32_t>::max())));
  return s;
}

// Passed as a double so that a negative port stays negative and gives 8787; as an unsigned number,
// -1 would look like a huge port.
int64_t clampedStreamPort(int64_t port) { return range::stream_port(static_cast<double>(port)); }

std::string streamOverlayDisplayURL(int64_t port) {
  return "http://127.0.0.1:" + std::to_string(port) + "/overlay";
}

std::string streamOverlayURL(int64_t port, const std::string& token) {
  std::string url = streamOverlayDisplayURL(port);
  // Without a token the plain address is returned, with no empty "?token=" at its end.
  if (!token.empty()) url += "?token=" + token;
  return url;
}

}  // namespace app::live
