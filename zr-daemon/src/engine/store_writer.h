// The dedicated store-writer thread: takes writes off the queue in order and
// carries each out against the Store before taking the next, so a flush is
// answered only after every earlier write, and a clear removes everything
// queued before it. The writer never stops on a failure.
//
// A store that refuses writes (disk full, file system read-only) is a state,
// not an event: it is logged once when it begins and once when it ends, and
// problem() names it until a write succeeds again, so that the user learns
// history is not being saved. Meanwhile the samples and incident rows that
// could not be written are kept, within a bound, and written ahead of the
// next write; what was committed before is never touched.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/log.h"
#include "engine/store.h"
#include "engine/store_queue.h"

namespace zr::engine {

class StoreWriter {
 public:
  // Samples of failed batches kept for the next attempt (the oldest go
  // first beyond this): ten minutes at the default probe interval.
  static constexpr size_t kMaxUnsavedSamples = 3000;
  // Incident rows kept for the next attempt, the newest write of each.
  static constexpr size_t kMaxUnsavedIncidents = 64;

  // Starts the thread. `batches_in_flight` loses 1 for every Samples write
  // finished, whatever its result; it belongs to the writer's owner and
  // must outlive the writer.
  StoreWriter(std::shared_ptr<StoreQueue> queue, std::shared_ptr<Store> store,
              std::atomic<uint32_t>& batches_in_flight, Logger log);
  // Closes the queue, lets the writer finish what is queued, and joins;
  // logs what could not be written by then.
  ~StoreWriter();

  StoreWriter(const StoreWriter&) = delete;
  StoreWriter& operator=(const StoreWriter&) = delete;

  // Empty while writes succeed; otherwise the plain reason the last one
  // failed ("disk full", "read-only"), until one succeeds. Any thread.
  std::string problem() const;
  // problem() is not empty, without its lock or a copy: the engine asks on
  // every tick.
  bool has_problem() const { return has_problem_.load(std::memory_order_acquire); }

 private:
  void run();
  void carry_out(StoreWrite& write);
  // The rest run on the writer's thread only.
  bool write_samples(std::vector<Sample>& samples);
  bool write_incident(StoreWrite::Incident& w);
  void keep_incident(StoreWrite::Incident w);
  void retry_unsaved_incidents();
  void failed(const std::string& text);
  void succeeded();

  std::shared_ptr<StoreQueue> queue_;
  std::shared_ptr<Store> store_;
  std::atomic<uint32_t>& batches_in_flight_;
  Logger log_;

  mutable std::mutex problem_mu_;
  std::string problem_;
  std::atomic<bool> has_problem_{false};

  std::deque<Sample> unsaved_samples_;
  std::vector<StoreWrite::Incident> unsaved_incidents_;
  uint64_t samples_dropped_ = 0;  // in this problem, beyond the bound

  std::thread thread_;  // last: starts once everything above is built
};

}  // namespace zr::engine
