// The service's whole monitoring state and its one synchronous tick.
//
// The engine knows nothing of the asynchronous runtime: every method is a
// plain call that takes the engine's one std::mutex for its duration and
// never waits on anything while holding it (no I/O, no store call; the
// store gets its work through the queue, tasks through TaskStarter). Call
// it from any thread. Readers that must not take the engine lock use the
// event log and the status watch, which have their own.
//
// Lock rule: the engine lock is never held together with the store's lock;
// the store writer never takes the engine lock. A SampleCommit's own lock
// may be taken under the engine lock, never the other way round.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/classify.h"
#include "engine/clock.h"
#include "engine/control_window.h"
#include "engine/event_log.h"
#include "engine/latency_history.h"
#include "engine/log.h"
#include "engine/probe.h"
#include "engine/reach_span.h"
#include "engine/router_window.h"
#include "engine/sample_commit.h"
#include "engine/server_endpoint.h"
#include "engine/server_results.h"
#include "engine/server_target.h"
#include "engine/shown_verdict.h"
#include "engine/status_watch.h"
#include "engine/store.h"
#include "engine/store_queue.h"
#include "engine/store_writer.h"
#include "engine/tasks.h"
#include "engine/thresholds.h"
#include "incident/incident.h"
#include "incident/trace_plan.h"
#include "korvanelle/v1/korvanelle.pb.h"
#include "metrics/window.h"
#include "netmon/pipeline.h"

namespace zr::engine {

struct EngineDeps {
  std::shared_ptr<Probe> probe;        // kept for the monitoring loop; may be null
  std::shared_ptr<Store> store;        // required: the store writer runs against it
  std::shared_ptr<TaskStarter> tasks;  // null: no server probe task, no path trace
  std::shared_ptr<Clock> clock;        // null: the system clocks
  Logger log;                          // empty: standard error
};

class Engine {
 public:
  static constexpr size_t kMaxPendingSamples = 1200;
  // Samples go to the store in one batch (one commit) this often: each
  // commit rewrites the last page of the table, of each of its indexes and
  // the database header in the write-ahead log whatever the batch holds, so
  // a commit a second wrote about 70 MB an hour for about 2 MB of samples.
  // A crash loses at most this much; a stop and a pause lose nothing, and
  // requests that read samples hand the pending ones over first
  // (commit_for_readers), so no answer lags by this much.
  static constexpr std::chrono::seconds kSampleBatchEvery{60};
  // While the store refuses writes, batches go this often instead, so that
  // the moment it accepts them again (space freed) is noticed soon and the
  // user's note goes.
  static constexpr std::chrono::seconds kSampleRetryEvery{5};
  static constexpr uint32_t kMaxBatchesInFlight = 60;
  // While the kernel refuses echoes no tick is broadcast, so the status is
  // sent this often even unchanged: subscribers take a silent service for a
  // stalled one (the application restarts it).
  static constexpr std::chrono::seconds kBlockedStatusEvery{2};
  static constexpr const char* kDaemonVersion = "0.1.0";

  // Starts the store-writer thread and publishes the first status (no event).
  explicit Engine(EngineDeps deps, Thresholds thresholds = {});
  // Aborts the server probe task, closes the event log and the status watch
  // for their readers, closes the store queue and waits for the writer to
  // finish what was queued.
  ~Engine();

  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Continues an incident a previous run left open (call once, before the
  // first tick): the status shows it at once; nothing is stored.
  void restore_open_incident(incident::Incident incident,
                             std::optional<korvanelle::v1::NetworkContext> network);

  // Pausing stops the server probe task, hands pending samples to the store
  // at once and publishes the status; resuming restarts the task. Neither
  // checks the current state.
  void pause();
  void resume();

  // The configuration's monitoring section (nullptr: none). Each threshold
  // that is a finite number above 0 replaces its default.
  void set_thresholds(const korvanelle::v1::MonitoringConfig* monitoring);
  void set_network_context(std::optional<korvanelle::v1::NetworkContext> network);

  // The application's target; ignored while a custom target is pinned.
  void set_server_target(std::optional<ServerTarget> target);
  // The configured custom target: pins it, or unpins and clears the endpoint.
  void set_custom_target(std::optional<ServerTarget> target);

  // One monitoring tick with the probe's results, filed under the time its
  // echoes went out (tick.sent_ms; the clock's now when 0). Ticks come in
  // the order they were sent. Does nothing while paused. A tick whose echo
  // the kernel refused (icmp_refused) measured nothing: it feeds no window,
  // no verdict, no incident and no stored sample, and the status says why
  // (measure_block) until an echo goes out again, when measuring starts
  // afresh.
  void ingest(const ProbeTick& tick);
  // The same for a tick known by its latency echo and reachability alone.
  void ingest(model::EchoStatus outcome, uint32_t rtt_us, const Reachability& reach);

  // Copies of the kept events with seq > since_seq, oldest first.
  std::vector<LoggedEvent> events_since(uint64_t since_seq) const;
  // store_problem follows the store writer's problem() as of the last
  // publication: a tick (or any other publication) carries a change out.
  korvanelle::v1::Status proto_status() const;
  // The published status, read in the same hold of the engine lock as
  // `at_that_moment` runs: no tick publishes between the two. A new
  // subscriber takes its event cursor inside it, so the status matches the
  // cursor's position. `at_that_moment` must not call the engine.
  std::shared_ptr<const korvanelle::v1::Status> status_with(
      const std::function<void()>& at_that_moment) const;
  // Publishes the status: always on the watch, as an event when it differs
  // visibly from the last one published as an event.
  void broadcast_status();

  // Clear history: drops pending samples and queues StoreWrite::Clear;
  // `reply` gets the store's result on the writer's thread (at once with an
  // error if the writer is gone).
  void clear_history(std::function<void(util::Status)> reply);
  // Shutdown: queues the pending samples and then a flush; `reply` runs
  // once every earlier write is done (at once if the writer is gone).
  void flush_for_shutdown(std::function<void()> reply);

  // Called by every request that reads stored samples, before it reads:
  // hands the pending samples to the store writer as one batch (as a tick
  // would; the next tick's batch is due a full period later) and returns
  // what finishes once they and every write queued before them are
  // committed. Nothing pending and no batch in flight: nullptr, and nothing
  // is written. While an earlier request's hand-over is still in flight,
  // that one is returned and nothing new is queued: requests arriving
  // together share one commit. Never waits; the caller waits, with a
  // deadline, off the io thread.
  std::shared_ptr<SampleCommit> commit_for_readers();
  // True when every sample stamped at or before `ts_ms` is committed: none
  // of the pending ones is stamped that early (a wall clock stepped back
  // can stamp one so), no batch is in flight and the writer keeps none
  // from a failed one. A read of samples up to `ts_ms` then needs no
  // hand-over. Never waits beyond the engine's own lock.
  bool committed_through(uint64_t ts_ms) const;

  bool paused() const;
  std::optional<netmon::NetmonSnapshot> snapshot() const;
  Thresholds thresholds() const;
  uint64_t ticks() const;
  size_t pending_samples() const;
  uint32_t batches_in_flight() const { return batches_in_flight_.load(std::memory_order_acquire); }

  std::shared_ptr<EventLog> event_log() const { return events_; }
  std::shared_ptr<StatusWatch> status_watch() const { return status_watch_; }
  std::shared_ptr<Probe> probe() const { return probe_; }
  std::shared_ptr<StoreQueue> store_queue() const { return store_queue_; }

 private:
  struct LiveView {
    std::string verdict_text = "Monitoring not yet started";
    model::CulpritCode culprit = model::CulpritCode::Inconclusive;
    std::optional<float> latency_ms;
    float jitter_ms = 0.0f;
    float loss_pct = 0.0f;
    uint64_t uptime_ms = 0;
    float confidence = 0.0f;
    bool incident_active = false;
    model::Severity severity = model::Severity::Healthy;
  };

  // The latency window's figures of one tick.
  struct TickFigures {
    std::chrono::steady_clock::time_point mono;
    uint64_t uptime_ms = 0;
    std::optional<float> window_latency;  // none before the first reply
    float latency = 0.0f;                 // window_latency or 0
    float jitter = 0.0f;
    float loss = 0.0f;
  };

  // A tick that could not measure; under mu_.
  void note_blocked(uint32_t error);
  // The steps of ingest(), in its order; all run under mu_.
  void note_reachability(const Reachability& reach);
  void observe_netmon(model::EchoStatus outcome, uint32_t rtt_us, uint64_t now);
  TickFigures measure(model::EchoStatus outcome, uint32_t rtt_us, uint64_t now);
  const Classified& judge(const Reachability& reach, const TickFigures& figures);
  void update_live_view(const model::Assessment& tick, const TickFigures& figures,
                        const incident::IncidentOutcome& decided, uint64_t now);
  void queue_sample(uint64_t now, const TickFigures& figures);
  void broadcast_tick(uint64_t now, const TickFigures& figures);
  void follow_incident(const incident::IncidentOutcome& decided, const model::Assessment& assessment);
  void follow_trace(const incident::IncidentOutcome& decided, const model::Assessment& assessment,
                    uint64_t now);

  // Sets every field of `s` from the engine, clearing what is absent, so a
  // message filled before is reused without leftovers.
  // `network_current`: s already holds the engine's network context.
  void fill_status_locked(korvanelle::v1::Status& s, bool network_current = false) const;
  void broadcast(korvanelle::v1::Event event);
  // Publishes the status on the watch, and as an event when it differs
  // visibly from the last one published as an event. The status is filled
  // into published_ (the same message every tick: no allocation), compared
  // there, and copied into a message of its own only for an event or a
  // reader of the watch (latest_status_locked).
  void publish_status_locked(bool even_unchanged = false);
  // The published status as a message of its own, built at most once per
  // publication.
  std::shared_ptr<const korvanelle::v1::Status> latest_status_locked() const;
  void respawn_server_task();
  void send_pending_batch();
  void queue_incident(const incident::Incident& incident,
                      std::optional<korvanelle::v1::NetworkContext> network);

  mutable std::mutex mu_;

  std::shared_ptr<Probe> probe_;
  std::shared_ptr<TaskStarter> tasks_;
  std::shared_ptr<Clock> clock_;
  Logger log_;

  Thresholds thresholds_;
  bool paused_ = false;
  bool blocked_ = false;  // the last tick's echo was refused by the kernel
  incident::IncidentDetector detector_;
  incident::TracePlan trace_plan_;
  std::shared_ptr<PathTrace> trace_;  // the latest path trace started
  Classified judged_;  // the tick's judgement, kept for its memory
  LatencyHistory latency_{100};
  ControlWindow controls_{100};
  ReachSpan spans_;
  RouterWindow router_{100};
  ShownVerdict shown_;
  netmon::Pipeline pipeline_;
  std::optional<netmon::NetmonSnapshot> snapshot_;
  LiveView live_;
  uint64_t ticks_ = 0;
  std::chrono::steady_clock::time_point started_at_;
  uint8_t last_internet_ = 2;  // as judged: 0 no, 1 yes, 2 not yet known
  uint8_t controls_up_ = 0;
  uint8_t controls_total_ = 0;
  std::shared_ptr<const korvanelle::v1::NetworkContext> network_;  // null: none reported
  std::optional<korvanelle::v1::NetworkContext> incident_network_;

  ServerEndpoint server_;
  bool server_pinned_ = false;
  std::shared_ptr<ServerResults> server_results_;
  std::unique_ptr<TaskHandle> server_task_;

  std::deque<Sample> pending_samples_;
  std::chrono::steady_clock::time_point last_flush_;
  // The latest hand-over for readers; shared while not yet done.
  std::shared_ptr<SampleCommit> reader_commit_;
  // Counted up here, down by the writer, which it outlives.
  std::atomic<uint32_t> batches_in_flight_{0};
  std::shared_ptr<StoreQueue> store_queue_;
  std::unique_ptr<StoreWriter> writer_;

  std::shared_ptr<EventLog> events_;
  uint64_t seq_ = 0;
  std::shared_ptr<StatusWatch> status_watch_;
  std::shared_ptr<const korvanelle::v1::Status> last_status_;  // the last sent as an event
  // The status as of the last publication, filled in place.
  korvanelle::v1::Status published_;
  std::shared_ptr<const korvanelle::v1::NetworkContext>
      published_network_;  // what published_ holds
  std::chrono::steady_clock::time_point last_status_event_at_;
};

}  // namespace zr::engine
