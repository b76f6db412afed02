// The periodic retention sweep: old history leaves the database every five
// minutes, the first time right after start-up.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/runtime_settings.h"
#include "store/error.h"

namespace asio {
class io_context;
}  // namespace asio

namespace zr::runtime {
class Pool;
}

namespace zr::daemon_main {

// One sweep with the given retention in milliseconds; takes the store mutex
// itself. Runs on the blocking pool.
using SweepFn = std::function<store::StoreResult<void>(uint64_t retention_ms)>;

inline constexpr std::chrono::seconds kSweepPeriod{300};

// Every `period`, first at once, reads the retention from `settings`, runs `sweep` on
// `pool` and waits for it. A store error logs
// "[zr-daemon] retention sweep error: {}" with its text; a sweep job that
// failed (threw) logs the same line with the failure's description. Never
// ends.
void start_retention_sweep(asio::io_context& io, runtime::Pool& pool, SweepFn sweep,
                           std::shared_ptr<const engine::RuntimeSettings> settings,
                           std::chrono::milliseconds period = kSweepPeriod);

}  // namespace zr::daemon_main
