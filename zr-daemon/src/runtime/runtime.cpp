#include "runtime/runtime.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <mutex>
#include <optional>
#include <thread>

#include "runtime/pool.h"

namespace zr::runtime {

struct Runtime::Impl {
  asio::io_context io;
  Pool pool;
  Pool monitoring;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard;
  std::thread worker;
  std::mutex join_mutex;

  // One blocking thread stays once started: every request that reads the
  // store runs there, and the first after a quiet spell would otherwise
  // start a thread.
  Impl(unsigned pool_n, unsigned monitoring_n)
      : io(1),
        pool(pool_n, Pool::kIdleExit, 1),
        monitoring(monitoring_n),
        guard(io.get_executor()) {
    worker = std::thread([this] { io.run(); });
  }
};

Runtime::Runtime(Options o)
    : impl_(std::make_unique<Impl>(o.blocking_threads ? o.blocking_threads : 1,
                                   o.monitoring_threads ? o.monitoring_threads : 1)) {}

Runtime::~Runtime() {
  stop();
  join();
  impl_->pool.join();
  impl_->monitoring.join();
}

asio::io_context& Runtime::io() { return impl_->io; }
Pool& Runtime::blocking() { return impl_->pool; }
Pool& Runtime::monitoring() { return impl_->monitoring; }

void Runtime::stop() {
  impl_->guard.reset();
  impl_->io.stop();
}

void Runtime::join() {
  std::lock_guard lock(impl_->join_mutex);
  auto& t = impl_->worker;
  if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
}

}  // namespace zr::runtime
