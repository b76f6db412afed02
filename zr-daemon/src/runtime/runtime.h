// The service's asynchronous runtime: a multi-threaded io_context for tasks
// and an asio::thread_pool for blocking work (ICMP exchanges, name lookups,
// route queries, SQLite).
//
// This header keeps Asio out (it is slow to compile); code that spawns or
// awaits includes "runtime/co.h" instead.
#pragma once

#include <memory>

namespace asio {
class io_context;
class thread_pool;
}  // namespace asio

namespace runtime {

struct Options {
  // Threads running io(); 0 picks 2.
  unsigned workers = 0;
  // Threads of the blocking pool. A tick keeps up to four echoes in flight
  // (latency, two controls, gateway), the tracked endpoint one more, a path
  // trace one, the store one; a name lookup that hangs holds a thread for as
  // long as the resolver likes (at most one DNS check is in flight, but
  // target resolution can add another). 16 leaves room for all of that.
  unsigned blocking_threads = 16;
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
  asio::thread_pool& blocking();

  // Asks the workers to return; tasks still pending are not run.
  void stop();
  // Blocks until stop() has been called and the workers have returned.
  void join();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace runtime
