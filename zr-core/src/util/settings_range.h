// The ranges of the service settings that both programs act on. The service
// applies them to every configuration it stores or loads, the application to
// what it mirrors and what its watchdog and overlay address derive from: a
// value means the same on both sides, whoever wrote it. Inputs are doubles so
// that the stored unsigned and float fields and the application's mirror all
// pass through one rule; a value that is not a finite number never counts.
#pragma once

#include <cstdint>

namespace zr::util::settings {

inline constexpr uint32_t kDefaultIntervalMs = 200;
inline constexpr uint32_t kMinIntervalMs = 100;
inline constexpr uint32_t kMaxIntervalMs = 10'000;
inline constexpr uint32_t kDefaultRetentionHours = 2;
inline constexpr uint32_t kMaxRetentionHours = 168;
inline constexpr float kDefaultLossPct = 2.0f;
inline constexpr float kDefaultLatencyMs = 150.0f;
inline constexpr float kDefaultJitterMs = 30.0f;
inline constexpr uint32_t kDefaultStreamPort = 8787;

// Rounded to a whole millisecond; 0 (and anything that is not a finite
// number above 0) means the default, 200; else clamped to 100..10,000.
uint32_t probe_interval_ms(double value);

// Rounded to a whole hour; 0 (and anything that is not a finite number
// above 0) means the default, 2; else at most 168.
uint32_t retention_hours(double value);

// A threshold counts only as a finite number above 0; anything else gives
// `fallback`. Loss is a share of the probes sent: at most 100 %.
float loss_threshold_pct(double value);
float latency_threshold_ms(double value);
float jitter_threshold_ms(double value);

// A port above 1023 gives min(port, 65535); any other value (0, the
// privileged ports, anything that is not a finite number) gives 8787.
uint32_t stream_port(double value);

}  // namespace zr::util::settings
