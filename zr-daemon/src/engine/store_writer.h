// The dedicated store-writer thread: takes writes off the queue in order and
// carries each out against the Store before taking the next, so a flush is
// answered only after every earlier write, and a clear removes everything
// queued before it. Failures are logged once and not retried; the writer
// never stops on one.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "engine/log.h"
#include "engine/store.h"
#include "engine/store_queue.h"

namespace zr::engine {

class StoreWriter {
 public:
  // Starts the thread. `batches_in_flight` loses 1 for every Samples write
  // finished, whatever its result; it belongs to the writer's owner and
  // must outlive the writer.
  StoreWriter(std::shared_ptr<StoreQueue> queue, std::shared_ptr<Store> store,
              std::atomic<uint32_t>& batches_in_flight, Logger log);
  // Closes the queue, lets the writer finish what is queued, and joins.
  ~StoreWriter();

  StoreWriter(const StoreWriter&) = delete;
  StoreWriter& operator=(const StoreWriter&) = delete;

 private:
  void run();
  void carry_out(StoreWrite& write);

  std::shared_ptr<StoreQueue> queue_;
  std::shared_ptr<Store> store_;
  std::atomic<uint32_t>& batches_in_flight_;
  Logger log_;
  std::thread thread_;
};

}  // namespace zr::engine
