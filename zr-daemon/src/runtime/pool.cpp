#include "runtime/pool.h"

#include <algorithm>
#include <system_error>

namespace zr::runtime {

Pool::Pool(std::size_t max_threads, std::chrono::milliseconds idle_exit, std::size_t kept_threads)
    : max_threads_(std::max<std::size_t>(max_threads, 1)),
      idle_exit_(idle_exit),
      kept_threads_(std::min(kept_threads, max_threads_)) {}

Pool::~Pool() {
  stop();
  join();
}

void Pool::enqueue(std::unique_ptr<Job> job) {
  std::unique_lock lock(mu_);
  if (closed_) {
    lock.unlock();
    return;  // `job` goes here, outside the lock: what it holds may post
  }
  queue_.push_back(std::move(job));
  // A thread outside a job (waiting, or between two jobs) looks at the
  // queue before it waits again: a new thread only for jobs beyond those.
  if (queue_.size() > running_ - busy_ && running_ < max_threads_) {
    reap_locked();
    ++running_;
    try {
      threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      // No thread to be had now: the job waits for a running thread, or for
      // the next post to try again.
      --running_;
    }
  }
  if (idle_ > 0) wake_.notify_one();
}

void Pool::work() {
  std::unique_lock lock(mu_);
  for (;;) {
    if (closed_ && !joining_) break;
    if (!queue_.empty()) {
      std::unique_ptr<Job> job = std::move(queue_.front());
      queue_.pop_front();
      ++busy_;
      lock.unlock();
      job->run();
      job.reset();
      lock.lock();
      --busy_;
      continue;
    }
    if (joining_ || closed_) break;
    ++idle_;
    const bool woken =
        wake_.wait_for(lock, idle_exit_, [this] { return !queue_.empty() || joining_ || closed_; });
    --idle_;
    if (!woken && running_ > kept_threads_) break;  // nothing to do for idle_exit_
  }
  --running_;
  done_.push_back(std::this_thread::get_id());
  if (running_ == 0) all_done_.notify_all();
}

void Pool::reap_locked() {
  if (done_.empty()) return;
  auto finished = [this](const std::thread& t) {
    return std::find(done_.begin(), done_.end(), t.get_id()) != done_.end();
  };
  for (auto& t : threads_) {
    // A thread that said it is done only has to return from work().
    if (finished(t) && t.joinable()) t.join();
  }
  std::erase_if(threads_, [](const std::thread& t) { return !t.joinable(); });
  done_.clear();
}

void Pool::join() {
  std::unique_lock lock(mu_);
  joining_ = true;
  wake_.notify_all();
  all_done_.wait(lock, [this] { return running_ == 0; });
  closed_ = true;
  joining_ = false;
  std::vector<std::thread> threads = std::move(threads_);
  threads_.clear();
  done_.clear();
  auto dropped = std::move(queue_);
  queue_.clear();
  lock.unlock();
  for (auto& t : threads) {
    if (t.joinable()) t.join();
  }
}

void Pool::stop() {
  std::unique_lock lock(mu_);
  closed_ = true;
  auto dropped = std::move(queue_);
  queue_.clear();
  wake_.notify_all();
  lock.unlock();
}

std::size_t Pool::threads() const {
  std::lock_guard lock(mu_);
  return running_;
}

std::size_t Pool::idle_threads() const {
  std::lock_guard lock(mu_);
  return idle_;
}

}  // namespace zr::runtime
