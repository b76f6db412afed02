// The settings that change while the service runs, in the one place the
// tasks that follow them read from. Start-up fills it from the stored
// configuration; afterwards the request handler is its only writer (after
// every accepted settings update). Readers never take a lock:
//  - the monitoring loop reads the probe interval before every tick;
//  - the retention sweep and the history requests read the retention.
// Both in milliseconds, already clamped (store/config.h: effective_*), the
// one type the service holds them in.
#pragma once

#include <atomic>
#include <cstdint>

namespace zr::engine {

class RuntimeSettings {
 public:
  RuntimeSettings(uint64_t probe_interval_ms, uint64_t retention_ms)
      : probe_interval_ms_(probe_interval_ms), retention_ms_(retention_ms) {}
  RuntimeSettings(const RuntimeSettings&) = delete;
  RuntimeSettings& operator=(const RuntimeSettings&) = delete;

  uint64_t probe_interval_ms() const { return probe_interval_ms_.load(); }
  uint64_t retention_ms() const { return retention_ms_.load(); }

  void set_probe_interval_ms(uint64_t ms) { probe_interval_ms_.store(ms); }
  void set_retention_ms(uint64_t ms) { retention_ms_.store(ms); }

 private:
  std::atomic<uint64_t> probe_interval_ms_;
  std::atomic<uint64_t> retention_ms_;
};

}  // namespace zr::engine
