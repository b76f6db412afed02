/*
 * Drains one queue of history writes on a single thread and applies each to the store. The
 * destructor closes the queue, which ends the loop once nothing is left in it, and then joins.
 * Each store write sits in a try block, so an exception becomes an error text like any other
 * failure. Failed samples and incident rows go into two in-memory lists that belong to this thread
 * until the join, while the problem text is shared with other threads under a mutex. Success
 * clears that problem only when both lists are empty.
 */
#include "engine/store_writer.h"

#include <exception>
#include <string>

namespace zr::engine {

namespace {

template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

// Must get a non-null pointer, as rethrow_exception defines nothing for null; the callers pass
// current_exception() from inside a catch block.
std::string describe(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    return "unknown failure";
  }
}

}  // namespace

StoreWriter::StoreWriter(std::shared_ptr<StoreQueue> queue, std::shared_ptr<Store> store,
                         std::atomic<uint32_t>& batches_in_flight, Logger log)
    : queue_(std::move(queue)),
      store_(std::move(store)),
      batches_in_flight_(batches_in_flight),
      log_(std::move(log)),
      thread_([this] { run(); }) {}

StoreWriter::~StoreWriter() {
  queue_->close();
  // After the join no other thread touches the unsaved lists, so they are read here without a
  // lock.
  if (thread_.joinable()) thread_.join();
  // The last chance has passed: say what never reached the store.
  if (!unsaved_samples_.empty() || !unsaved_incidents_.empty()) {
    log_("[zr-daemon] history not saved at exit: " + std::to_string(unsaved_samples_.size() + samples_dropped_) +
         " samples, " + std::to_string(unsaved_incidents_.size()) + " incident rows");
  }
}

void StoreWriter::run() {
  while (auto write = queue_->pop()) carry_out(*write);
}

std::string StoreWriter::problem() const {
  std::lock_guard lk(problem_mu_);
  return problem_;
}

void StoreWriter::carry_out(StoreWrite& write) {
  std::visit(
      Overload{
          [&](StoreWrite::Incident& w) {
            // An older row of this same incident may be waiting; written after the new one, it
            // would overwrite it with stale values.
            retry_unsaved_incidents();
            if (write_incident(w)) {
              // Kept samples are not tried here, so while some wait succeeded() returns early and
              // the problem stands until a Samples or Clear write goes through.
              succeeded();
            } else {
              keep_incident(std::move(w));
            }
          },
          [&](StoreWrite::Samples& w) {
            retry_unsaved_incidents();
            std::vector<Sample> batch;
            if (!unsaved_samples_.empty()) {
              // Older than this batch: they go first, in one commit with it.
              batch.assign(std::make_move_iterator(unsaved_samples_.begin()),
                           std::make_move_iterator(unsaved_samples_.end()));
              unsaved_samples_.clear();
              batch.insert(batch.end(), std::make_move_iterator(w.samples.begin()),
                           std::make_move_iterator(w.samples.end()));
            } else {
              batch = std::move(w.samples);
            }
            const bool stored = write_samples(batch);
            // Never below 0, even for a batch someone queued without counting it.
            uint32_t n = batches_in_flight_.load(std::memory_order_acquire);
            // A failed exchange, spurious ones included, reloads n, so the loop ends either with
            // one subtracted or at 0. Retried samples joined to this batch were already counted
            // down by their own write.
            while (n > 0 && !batches_in_flight_.compare_exchange_weak(n, n - 1, std::memory_order_acq_rel)) {
            }
            if (stored) {
              succeeded();
              return;
            }
            // With 3000 kept and 10 new samples the batch is 3010, so over is 10: the first ten,
            // the oldest, are skipped and 3000 stay.
            const size_t over = batch.size() > kMaxUnsavedSamples ? batch.size() - kMaxUnsavedSamples : 0;
            samples_dropped_ += over;
            unsaved_samples_.assign(std::make_move_iterator(batch.begin() + static_cast<std::ptrdiff_t>(over)),
                                    std::make_move_iterator(batch.end()));
          },
          [&](StoreWrite::PathTrace& w) {
            retry_unsaved_incidents();
            util::Status r;
            try {
              r = store_->set_path_trace(w.incident_id, w.hop_text);
            } catch (...) {
              r = util::err(describe(std::current_exception()));
            }
            if (r) {
              succeeded();
            } else {
              failed(r.error());
            }
          },
          [&](StoreWrite::Clear& w) {
            util::Status r;
            try {
              r = store_->clear_history();
            } catch (...) {
              r = util::err(describe(std::current_exception()));
            }
            if (r) {
              // What was kept for retry predates the clear: it goes too.
              unsaved_samples_.clear();
              unsaved_incidents_.clear();
              // Both lists must be empty by now, or succeeded() would return early and leave the
              // problem standing.
              succeeded();
            } else {
              failed(r.error());
            }
            // Answered last, so a caller that reads problem() after the reply sees the state this
            // clear left.
            if (w.reply) w.reply(std::move(r));
          },
          [&](StoreWrite::Flush& w) {
            // Touches neither the store nor the kept rows, so the answer means earlier writes were
            // tried, not that they were saved.
            if (w.reply) w.reply();
          },
      },
      write.write);
}

bool StoreWriter::write_samples(std::vector<Sample>& samples) {
  util::Status r;
  try {
    r = store_->insert_samples(samples);
  } catch (...) {
    r = util::err(describe(std::current_exception()));
  }
  if (!r) failed(r.error());
  return r.ok();
}

bool StoreWriter::write_incident(StoreWrite::Incident& w) {
  util::Status r;
  try {
    r = store_->upsert_incident(w.incident, w.network ? &*w.network : nullptr);
  } catch (...) {
    r = util::err(describe(std::current_exception()));
  }
  if (!r) failed(r.error());
  return r.ok();
}

// An upsert writes the whole row, so only the newest write of an incident
// needs keeping.
void StoreWriter::keep_incident(StoreWrite::Incident w) {
  for (auto& kept : unsaved_incidents_) {
    if (kept.incident.id == w.incident.id) {
      kept = std::move(w);
      return;
    }
  }
  if (unsaved_incidents_.size() >= kMaxUnsavedIncidents) unsaved_incidents_.erase(unsaved_incidents_.begin());
  unsaved_incidents_.push_back(std::move(w));
}

// Ahead of every write while some rows wait, so that a path trace finds its
// incident's row and the rows keep their order.
void StoreWriter::retry_unsaved_incidents() {
  if (unsaved_incidents_.empty()) return;
  std::vector<StoreWrite::Incident> waiting;
  // Swapped out first because keep_incident() appends to unsaved_incidents_ when a write fails
  // again, which would disturb a loop over that same list.
  waiting.swap(unsaved_incidents_);
  for (auto& w : waiting) {
    if (!write_incident(w)) keep_incident(std::move(w));
  }
}

void StoreWriter::failed(const std::string& text) {
  std::string reason;
  try {
    reason = store_->last_failure_reason();
  } catch (...) {
  }
  if (reason.empty()) reason = "write failed";
  {
    std::lock_guard lk(problem_mu_);
    // Compared by plain reason, not by text: a second failure with another message but the same
    // reason adds no line.
    if (problem_ == reason) return;
    problem_ = reason;
    has_problem_.store(true, std::memory_order_release);
  }
  log_("[zr-daemon] store write failed, history not saved (" + reason + "): " + text);
}

void StoreWriter::succeeded() {
  // Only after everything kept has gone in is history whole again.
  if (!unsaved_incidents_.empty() || !unsaved_samples_.empty()) return;
  {
    std::lock_guard lk(problem_mu_);
    if (problem_.empty()) return;
    problem_.clear();
    has_problem_.store(false, std::memory_order_release);
  }
  std::string line = "[zr-daemon] store writes again";
  if (samples_dropped_ > 0) line += " (" + std::to_string(samples_dropped_) + " samples could not be kept)";
  samples_dropped_ = 0;
  log_(line);
}

}  // namespace zr::engine
