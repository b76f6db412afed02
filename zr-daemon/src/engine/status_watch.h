// Always holds the latest live status, with a version that grows by one on
// every publication. Read without the engine's lock: the request handler
// answers the current status from it and the monitoring loop reads
// monitoring_paused from it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "korvanelle/v1/korvanelle.pb.h"

namespace zr::engine {

class StatusWatch {
 public:
  StatusWatch();

  // Replaces the status (even with an equal one), bumps the version and
  // wakes every waiter and waker.
  void publish(korvanelle::v1::Status status);
  // The same without a copy: the status is shared with its readers as is.
  void publish_shared(std::shared_ptr<const korvanelle::v1::Status> status);

  std::shared_ptr<const korvanelle::v1::Status> latest() const;
  uint64_t version() const;

  // Blocks until the version differs from `seen`, the watch closes, or the
  // time-out passes; returns the version then current.
  uint64_t wait_for_change(uint64_t seen, std::chrono::milliseconds timeout) const;

  // For asynchronous readers: `waker` is called after every publication and
  // on close, from the publishing thread (possibly with the engine locked),
  // so it must only signal and return. remove_waker waits for a call in
  // progress, after which the waker is never called again.
  uint64_t add_waker(std::function<void()> waker);
  void remove_waker(uint64_t id);

  // The engine is gone: waiters return, no more publications.
  void close();
  bool closed() const;

 private:
  void wake_all();

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::shared_ptr<const korvanelle::v1::Status> status_;
  uint64_t version_ = 0;
  mutable uint32_t waiters_ = 0;  // in wait_for_change
  bool closed_ = false;

  std::mutex wake_mu_;
  std::map<uint64_t, std::function<void()>> wakers_;
  uint64_t next_waker_ = 1;
};

}  // namespace zr::engine
