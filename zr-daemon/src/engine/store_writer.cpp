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
  if (thread_.joinable()) thread_.join();
}

void StoreWriter::run() {
  while (auto write = queue_->pop()) carry_out(*write);
}

void StoreWriter::carry_out(StoreWrite& write) {
  std::visit(
      Overload{
          [&](StoreWrite::Incident& w) {
            util::Status r;
            try {
              r = store_->upsert_incident(w.incident, w.network ? &*w.network : nullptr);
            } catch (...) {
              log_("[zr-daemon] store incident task error: " + describe(std::current_exception()));
              return;
            }
            if (!r) log_("[zr-daemon] store incident error: " + r.error());
          },
          [&](StoreWrite::Samples& w) {
            const size_t count = w.samples.size();
            util::Status r;
            bool finished = true;
            try {
              r = store_->insert_samples(w.samples);
            } catch (...) {
              finished = false;
            }
            // Never below 0, even for a batch someone queued without counting it.
            uint32_t n = batches_in_flight_.load(std::memory_order_acquire);
            while (n > 0 && !batches_in_flight_.compare_exchange_weak(n, n - 1, std::memory_order_acq_rel)) {
            }
            if (finished && !r) {
              log_("[zr-daemon] store batch error (" + std::to_string(count) + " samples lost): " + r.error());
            }
          },
          [&](StoreWrite::PathTrace& w) {
            try {
              const auto r = store_->set_path_trace(w.incident_id, w.hop_text);
              if (!r) log_("[zr-daemon] path trace store error: " + r.error());
            } catch (...) {
            }
          },
          [&](StoreWrite::Clear& w) {
            util::Status r;
            try {
              r = store_->clear_history();
            } catch (...) {
              r = util::err(describe(std::current_exception()));
            }
            if (w.reply) w.reply(std::move(r));
          },
          [&](StoreWrite::Flush& w) {
            if (w.reply) w.reply();
          },
      },
      write.write);
}

}  // namespace zr::engine
