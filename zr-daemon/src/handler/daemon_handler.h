// DaemonHandler: the service's answer to every request of the socket
// protocol, and the source of event subscriptions.
//
// Locks: the settings lock (held while an update loads, saves and applies)
// comes before the engine's lock and before the store mutex; the engine's
// lock and the store mutex are never held together, and the engine's lock
// is never held while waiting for the store, the store writer or name
// resolution (each engine call takes and releases its own lock). Store work
// runs on the blocking pool, never on the runtime's workers; so does the
// wait of a request that reads stored samples for the engine's pending ones
// to be committed first.
//
// Requests carrying texts over their limits (limits.h) are refused before
// anything else, so nothing stored can make a later answer outgrow a frame.
//
// Name lookups of a settings update run before the settings lock is taken,
// on a small lane of their own, and the request waits for them without
// holding any thread (see target_lookups.h): a resolver that never answers
// delays only the update that named the host.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "runtime/pool.h"

#include "engine/engine.h"
#include "engine/runtime_settings.h"
#include "handler/bounded.h"
#include "handler/custom_target.h"
#include "handler/target_lookups.h"
#include "korvanelle/v1/korvanelle.pb.h"
#include "probe/latency_target.h"
#include "server/handler.h"
#include "store/store.h"

namespace zr::handler {

// How long a request that reads stored samples waits for the samples the
// engine still holds to be committed: a commit takes milliseconds, and the
// application gives up on a request after 4 s, so a stuck store writer
// leaves the read itself about half of that.
inline constexpr std::chrono::milliseconds kCommitWaitLimit{2000};

// What the handler reaches beyond the engine and the store; replaceable in
// tests.
struct HandlerHooks {
  // Blocking name lookups of settings updates, each waited for at most
  // `lookup_limit`. Defaults: probe::resolve_first_ipv4 and resolve_host.
  probe::Ipv4Resolver resolve_ipv4;
  HostResolver resolve_host;
  std::chrono::milliseconds lookup_limit = kResolveLimit;
  // The handler's own lines (primary and custom target). Default: standard
  // error, one write per line.
  std::function<void(const std::string&)> log;
  // Wall clock in epoch milliseconds for query windows. Default: util::epoch_ms.
  std::function<uint64_t()> now_ms;
  // How long a request that reads stored samples waits for the engine's
  // pending samples to be committed before it reads what is there.
  std::chrono::milliseconds commit_wait_limit = kCommitWaitLimit;
  // Called on the blocking pool once a request that reads much of the
  // history (history requests, recent measurements) has its answer; must
  // return quickly. Default: hands the allocator's freed memory back.
  std::function<void()> after_history;
  // What the host has to tell the user about the history (an older service
  // holds it, a damaged database was set aside): shown as store_problem in
  // every status that goes out while the store writer has no problem of its
  // own. Empty for none. Any thread; must return quickly.
  std::function<std::string()> store_notice;
};

class DaemonHandler : public server::Handler {
 public:
  // `settings` were filled from the stored configuration at start-up; this
  // handler, their only writer, rewrites them after each accepted update. `blocking` is the runtime's blocking pool.
  DaemonHandler(std::shared_ptr<engine::Engine> engine, std::shared_ptr<store::SharedStore> store,
                std::shared_ptr<engine::StatusWatch> status, std::shared_ptr<engine::RuntimeSettings> settings, std::shared_ptr<engine::EventLog> events,
                runtime::Pool& blocking, HandlerHooks hooks = {});

  // server::Handler. handle() answers the handshake, the status and a
  // request without body on the caller's executor, export_diagnostics with
  // the diagnostics export, update_settings after its lookups (waited for
  // without a thread) on the blocking pool, and everything else by
  // handle_blocking on the blocking pool.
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
  // Has the engine's pending samples committed before a read of stored
  // samples, waiting at most hooks_.commit_wait_limit (then the read sees
  // what is committed, and the wait is logged once per stuck commit).
  // Blocks: call it on the blocking pool.
  void await_fresh_samples();
  // False where the answer cannot hold a sample not yet committed, so the
  // hand-over would only cost time: an ended session's detail reads
  // samples up to its end, and those are usually a minute and more old.
  bool needs_fresh_samples(const korvanelle::v1::Request& request);
  korvanelle::v1::Response recent_measurements(const korvanelle::v1::Request& request);
  korvanelle::v1::Response get_settings(const korvanelle::v1::Request& request);
  // The update itself, with the request's name lookups already done.
  korvanelle::v1::Response update_settings(const korvanelle::v1::Request& request, const TargetLookups& lookups);
  TargetLookups look_up(const korvanelle::v1::Request& request);
  asio::awaitable<TargetLookups> look_up_async(const korvanelle::v1::Request& request);
  korvanelle::v1::Response clear_history(const korvanelle::v1::Request& request);
  korvanelle::v1::Response event_backlog(const korvanelle::v1::Request& request);
  korvanelle::v1::Response status(uint64_t id) const;
  // The host's notice in `status` (HandlerHooks::store_notice).
  void add_store_notice(korvanelle::v1::Status& status) const;

  std::shared_ptr<engine::Engine> engine_;
  std::shared_ptr<store::SharedStore> store_;
  std::shared_ptr<engine::StatusWatch> status_;
  std::shared_ptr<engine::RuntimeSettings> settings_;
  std::shared_ptr<engine::EventLog> events_;
  runtime::Pool& blocking_;
  HandlerHooks hooks_;
  // Guards no data: keeps two settings updates from interleaving. Held for
  // the store work and the in-memory changes of one update, never for a
  // lookup.
  std::mutex settings_lock_;
  // Threads for the lookups of settings updates. A lookup that hangs holds
  // one until the resolver gives up (about 20 s for one that never answers);
  // its request stops waiting after the lookup limit, and queued lookups
  // whose requests stopped waiting are skipped. Four let a few unanswerable
  // names pass while ordinary ones still resolve. Declared last, so it is
  // joined before the rest goes.
  static constexpr size_t kLookupThreads = 4;
  runtime::Pool lookups_{kLookupThreads};
};

}  // namespace zr::handler
