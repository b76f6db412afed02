// The service's asynchronous runtime: an io_context run by one thread for
// tasks, and two pools for blocking work.
//
// Capacity model. A blocking job holds a thread for as long as it blocks, so
// who may post where decides who can starve whom:
//  - io(): one worker runs every task (connections, timers, the monitoring
//    loop with its echoes, which wait for replies on this io_context, and the
//    engine's in-memory tick) and never blocks. One thread, because what it
//    runs is short: more workers only hand the same work from thread to
//    thread and wake each other. Handlers posted to io() therefore never run
//    at once, and the monitoring loop and the ICMP probe rely on it: a
//    strand of theirs would only add a lock and a queue to every hand-over
//    of a tick.
//  - monitoring(): the DNS health check, the gateway step of a tick without
//    internet and the probe phase of a probe that blocks (test fakes). Only
//    the monitoring loop posts here, and it bounds itself (one probe phase at
//    a time, one DNS check in flight), so a tick always finds a thread,
//    whatever requests do.
//  - blocking(): everything else that blocks: request store work (each job
//    takes the store mutex), the diagnostics copy, the retention sweep, the
//    tracked endpoint's echoes and path traces. Requests that wait on
//    something slow outside the store (host-name lookups of a settings
//    update) must not wait here: they wait asynchronously, and the lookups
//    themselves run on a small lane of the request handler's own.
// The store writer has a thread of its own (engine/store_writer.h).
// Both pools start their threads when jobs need them and let them go after
// a quiet spell (runtime/pool.h), but for the blocking pool's first, which
// stays once started: at idle the service runs its main thread, the io
// worker, the store writer and that blocking thread, and another pool
// thread only while a job runs or has just run. The thread counts below are
// ceilings.
//
// This header keeps Asio out (it is slow to compile); code that spawns or
// awaits includes "runtime/co.h" instead.
#pragma once

#include <memory>

namespace asio {
class io_context;
}  // namespace asio

namespace zr::runtime {

class Pool;

struct Options {
  // Most threads of the blocking pool at once: request store work, which queues on the
  // store mutex anyway, the tracked endpoint's echo, path traces of up to
  // about 11 s each, the sweep and the diagnostics copy.
  unsigned blocking_threads = 16;
  // Most threads of the monitoring pool at once: a DNS check that may hang as long as the
  // resolver likes, and beside it the gateway step or a blocking phase.
  unsigned monitoring_threads = 2;
};

class Runtime {
 public:
  explicit Runtime(Options options = {});
  // Stops the io_context and joins every thread, the blocking pool's too
  // (waiting for blocking jobs still running).
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::io_context& io();
  Pool& blocking();
  Pool& monitoring();

  // Asks the workers to return; tasks still pending are not run.
  void stop();
  // Blocks until stop() has been called and the workers have returned.
  void join();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zr::runtime
