// A pool of threads for blocking jobs that starts a thread when a job finds
// none free and lets it go once it has had nothing to do for a while.
//
// Blocking jobs come in bursts (a history panel's requests, the hourly
// sweep, a path trace, a DNS check) and most of the time none runs. A fixed
// pool kept every thread it might ever need, with its stack and its share
// of the allocator, for the whole life of the service: 18 threads that had
// nothing to do. Here a posted job goes to an idle thread when there is one,
// else to a new thread while fewer than `max_threads` run, else it waits in
// the queue for the first thread to finish. Jobs start in the order posted.
// A pool can keep a few threads for good: a job that lands on a thread
// started for it pays for the start, its cold stack and an empty allocator
// cache, which a request after a quiet spell would pay every time.
//
// An Asio execution context: asio::post(pool, f) runs f on one of its
// threads, never inside post. A job that throws ends the process, as on
// asio::thread_pool.
#pragma once

#include <asio/execution.hpp>
#include <asio/execution_context.hpp>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace zr::runtime {

class Pool : public asio::execution_context {
 public:
  // Long enough that a burst's threads serve the next burst of the same
  // user action; short against the hours the service idles.
  static constexpr std::chrono::milliseconds kIdleExit{20'000};

  // The first `kept_threads` threads started (at most max_threads) stay
  // once started, however long they idle.
  explicit Pool(std::size_t max_threads, std::chrono::milliseconds idle_exit = kIdleExit,
                std::size_t kept_threads = 0);
  // stop(), then join().
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  class executor_type {
   public:
    template <typename F>
    void execute(F&& f) const {
      pool_->enqueue(std::make_unique<JobOf<std::decay_t<F>>>(std::forward<F>(f)));
    }
    asio::execution_context& query(asio::execution::context_t) const noexcept { return *pool_; }
    static constexpr asio::execution::blocking_t query(asio::execution::blocking_t) noexcept {
      return asio::execution::blocking.never;
    }
    executor_type require(asio::execution::blocking_t::never_t) const noexcept { return *this; }
    friend bool operator==(const executor_type& a, const executor_type& b) noexcept { return a.pool_ == b.pool_; }
    friend bool operator!=(const executor_type& a, const executor_type& b) noexcept { return a.pool_ != b.pool_; }

   private:
    friend class Pool;
    explicit executor_type(Pool* pool) : pool_(pool) {}
    Pool* pool_;
  };

  executor_type get_executor() noexcept { return executor_type(this); }

  // Runs every job posted so far, and those they post, then ends the
  // threads and returns. Jobs posted afterwards are dropped without running.
  // Not from one of the pool's own jobs.
  void join();
  // Jobs not yet started are dropped; running ones finish; the threads end
  // and no later job runs. Returns at once (join() waits for the threads).
  void stop();

  // Threads alive now, and those of them waiting for a job (for tests and
  // measurements).
  std::size_t threads() const;
  std::size_t idle_threads() const;

 private:
  struct Job {
    virtual ~Job() = default;
    virtual void run() = 0;
  };
  template <typename F>
  struct JobOf final : Job {
    explicit JobOf(F&& f) : f(std::move(f)) {}
    explicit JobOf(const F& f) : f(f) {}
    void run() override { f(); }
    F f;
  };

  void enqueue(std::unique_ptr<Job> job);
  void work();
  // Joins the threads that have said they are done; under mu_.
  void reap_locked();

  const std::size_t max_threads_;
  const std::chrono::milliseconds idle_exit_;
  const std::size_t kept_threads_;
  mutable std::mutex mu_;
  std::condition_variable wake_;
  std::condition_variable all_done_;
  std::deque<std::unique_ptr<Job>> queue_;
  std::vector<std::thread> threads_;
  std::vector<std::thread::id> done_;
  std::size_t running_ = 0;  // threads started and not yet done
  std::size_t busy_ = 0;     // threads inside a job
  std::size_t idle_ = 0;     // threads waiting for a job
  bool joining_ = false;
  bool closed_ = false;  // nothing more runs
};

}  // namespace zr::runtime
