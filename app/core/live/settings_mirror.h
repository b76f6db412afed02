// The application's copy of the service settings it shows and edits, the
// sections built from it for a patch, and the copy-in of the service's
// configuration. The service owns these values; the application never
// stores them itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "korvanelle/v1/korvanelle.pb.h"

namespace app::live {

struct SettingsMirror {
  // monitoring
  double pingIntervalMs = 200;
  double lossThresholdPct = 2;
  double latencyThresholdMs = 150;
  double jitterThresholdMs = 30;
  std::string primaryTargetHost;  // empty: the service's default
  // notifications
  bool notifyOnIncident = true;
  bool notifyOnRecovery = true;
  bool notificationSound = false;
  // general
  bool startMonitoringOnLaunch = true;
  // logs
  int64_t retentionHours = 2;
  // custom target
  bool customTargetEnabled = false;
  std::string customTargetLabel;
  std::string customTargetHost;
  std::optional<int64_t> customTargetPort;
  // stream
  bool streamEnabled = false;
  int64_t streamPort = 8787;

  bool operator==(const SettingsMirror&) const = default;
};

// Copies a configuration in, section by section; an absent section leaves
// its values. Zero intervals, retentions and stream ports, and thresholds of
// 0 or below, leave theirs too: they stand for "unset", never for a value.
// Every other value is taken as the service puts it in force, within the
// ranges both programs share (util/settings_range.h).
void applyDaemonConfig(SettingsMirror& mirror, const ::korvanelle::v1::Config& config);
// The same with every value as it stands in `config`, outside the ranges
// too: what the application sent, read back, to tell it from what the
// service made of it.
void readBackAsStored(SettingsMirror& mirror, const ::korvanelle::v1::Config& config);

// The sections a settings send carries. Values outside an unsigned 32-bit
// range are clamped into it (NaN sends 0); the panel never offers them.
::korvanelle::v1::MonitoringConfig monitoringSection(const SettingsMirror& m);
::korvanelle::v1::NotificationConfig notificationSection(const SettingsMirror& m);
::korvanelle::v1::LogsConfig logsSection(const SettingsMirror& m);
::korvanelle::v1::GeneralConfig generalSection(const SettingsMirror& m, bool launchAtLogin);
::korvanelle::v1::StreamConfig streamSection(const SettingsMirror& m);
// The custom target as stored: the host untrimmed, the port limited to
// 0 … 2^32−1 (none and negative values give 0).
::korvanelle::v1::TargetConfig customTargetSection(const SettingsMirror& m);

// A port above 1023 gives min(port, 65535); any other gives 8787: the
// service's rule (util/settings_range.h), so both use the same port.
int64_t clampedStreamPort(int64_t port);

// "http://127.0.0.1:<port>/overlay", and the same with "?token=<token>"
// when the token is known.
std::string streamOverlayDisplayURL(int64_t port);
std::string streamOverlayURL(int64_t port, const std::string& token);

// Blanks, tabs and other space separators trimmed from both ends; line
// breaks are kept.
std::string trimSpaces(const std::string& text);

// Nearest whole number (halves away from zero) clamped to 0 … 2^32−1.
uint32_t toU32(double value);

}  // namespace app::live
