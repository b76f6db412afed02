// Always holds the latest live status, with a version that grows by one on
// every publication. Read without the engine's lock: the request handler
// answers the current status from it.
//
// Most publications are never read (a tick every 200 ms, a reader now and
// then), so the engine may publish without building the message
// (publish_lazy): the watch then builds it through its source the first
// time a reader asks, and keeps it until the next publication. What a
// reader gets is the same either way: the status as of the latest
// publication.
//
// Lock order: a reader that needs a build holds source_mu_ while the
// source takes the engine's lock, which then takes mu_ to keep the result;
// the engine publishes with its lock held (engine lock, then mu_). So no
// one may call latest() with the engine's lock held.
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
  // A new status that is not built yet: bumps the version and wakes like a
  // publication; latest() builds it through the source when first read.
  void publish_lazy();
  // Keeps `status` as the build of the current version, without a new
  // version (the source's answer; the caller holds the publisher's lock, so
  // no publication came in between).
  void keep_built(std::shared_ptr<const korvanelle::v1::Status> status);
  // The latest status when it is built; null while it waits for a build.
  std::shared_ptr<const korvanelle::v1::Status> built() const;

  // What builds a lazily published status (it must take the publisher's
  // lock and call keep_built()). Set once; cleared (nullptr) before the
  // publisher goes, which waits for a build in progress; after that,
  // latest() returns the last status built.
  void set_source(std::function<std::shared_ptr<const korvanelle::v1::Status>()> source);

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
  bool stale_ = false;  // status_ is older than the version: build it
  uint64_t version_ = 0;

  mutable std::mutex source_mu_;
  std::function<std::shared_ptr<const korvanelle::v1::Status>()> source_;
  mutable uint32_t waiters_ = 0;  // in wait_for_change
  bool closed_ = false;

  std::mutex wake_mu_;
  std::map<uint64_t, std::function<void()>> wakers_;
  uint64_t next_waker_ = 1;
};

}  // namespace zr::engine
