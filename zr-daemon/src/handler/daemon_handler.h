// DaemonHandler: the service's answer to every request of the socket
// protocol, and the source of event subscriptions.
//
// Locks: the settings lock (held for a whole update_settings) comes before
// the engine's lock and before the store mutex; the engine's lock and the
// store mutex are never held together, and the engine's lock is never held
// while waiting for the store, the store writer or name resolution (each
// engine call takes and releases its own lock). Store work and name
// resolution run on the blocking pool, never on the runtime's workers.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "korvanelle/v1/korvanelle.pb.h"
#include "server/handler.h"
#include "store/store.h"

namespace asio {
class thread_pool;
}

namespace handler {

// What an update does beyond the engine and the store; replaceable in tests.
struct HandlerHooks {
  // Sets the latency target from the configured primary-target text
  // (blocking). Default: probe::apply_primary_target with a name lookup
  // bounded by kResolveLimit.
  std::function<void(const std::string& primary_target)> apply_primary_target;
  // The configured custom target (blocking). Default:
  // custom_target_from_config with bounded resolution.
  std::function<std::optional<engine::ServerTarget>(const korvanelle::v1::Config&)> custom_target;
  // Wall clock in epoch milliseconds for query windows. Default: util::epoch_ms.
  std::function<uint64_t()> now_ms;
};

using Cell = std::atomic<uint64_t>;

class DaemonHandler : public server::Handler {
 public:
  // `interval_cell` and `retention_cell` (milliseconds) were written from the
  // stored configuration at start-up; this handler rewrites them after each
  // accepted update. `blocking` is the runtime's blocking pool.
  DaemonHandler(std::shared_ptr<engine::Engine> engine, std::shared_ptr<store::SharedStore> store,
                std::shared_ptr<engine::StatusWatch> status, std::shared_ptr<Cell> interval_cell,
                std::shared_ptr<Cell> retention_cell, std::shared_ptr<engine::EventLog> events,
                asio::thread_pool& blocking, HandlerHooks hooks = {});

  // server::Handler. handle() answers the handshake, the status and a
  // request without body on the caller's executor, export_diagnostics with
  // the diagnostics export, and everything else by handle_blocking on the
  // blocking pool.
  asio::awaitable<korvanelle::v1::Response> handle(korvanelle::v1::Request request) override;
  // The receiver and the status are taken in one hold of the engine lock.
  asio::awaitable<server::Subscribed> subscribe() override;
  asio::awaitable<std::vector<korvanelle::v1::Event>> events_since(uint64_t since_seq) override;

  // The whole answer to `request` on the calling thread. Blocks on the store,
  // the store writer and name resolution: call it on the blocking pool.
  // Never throws; an unexpected exception is answered as error 5.
  korvanelle::v1::Response handle_blocking(const korvanelle::v1::Request& request);

 private:
  korvanelle::v1::Response dispatch(const korvanelle::v1::Request& request);
  korvanelle::v1::Response recent_measurements(const korvanelle::v1::Request& request);
  korvanelle::v1::Response get_settings(const korvanelle::v1::Request& request);
  korvanelle::v1::Response update_settings(const korvanelle::v1::Request& request);
  korvanelle::v1::Response clear_history(const korvanelle::v1::Request& request);
  korvanelle::v1::Response event_backlog(const korvanelle::v1::Request& request);
  korvanelle::v1::Response status(uint64_t id) const;

  std::shared_ptr<engine::Engine> engine_;
  std::shared_ptr<store::SharedStore> store_;
  std::shared_ptr<engine::StatusWatch> status_;
  std::shared_ptr<Cell> interval_cell_;
  std::shared_ptr<Cell> retention_cell_;
  std::shared_ptr<engine::EventLog> events_;
  asio::thread_pool& blocking_;
  HandlerHooks hooks_;
  // Guards no data: keeps two settings updates from interleaving.
  std::mutex settings_lock_;
};

}  // namespace handler
