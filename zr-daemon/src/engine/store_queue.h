// The unbounded queue of store writes: many producers (the engine, path
// traces, the shutdown path), one consumer (the store writer). Senders never
// wait. Closing is explicit: after close() pushes are refused and pop()
// drains what is left, then reports the end.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "engine/store_write.h"

namespace zr::engine {

class StoreQueue {
 public:
  // Queues a write; false, and the write dropped, once the queue is closed.
  bool push(StoreWrite write);
  // Blocks for the next write; nullopt once closed and empty.
  std::optional<StoreWrite> pop();
  void close();
  bool closed() const;
  size_t size() const;

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<StoreWrite> queue_;
  bool closed_ = false;
};

}  // namespace zr::engine
