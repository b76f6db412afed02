// The memory that bodies of incoming frames may take at once, across every
// connection of the service.
//
// A frame may announce up to 16 MiB, and its body is buffered until it is
// whole: thirty peers sending the largest frame would make the service
// hold 480 MiB. Each connection reads the first kFreeBytes of a body (more
// than any request the application sends) on its own account; what a body
// needs beyond that is taken from one shared budget as the buffer grows,
// and a frame that finds the budget spent is refused (its connection ends)
// instead of waiting, so peers holding budget can never wait on each other.
// Legitimate requests never reach the budget, so peers that hog it delay
// no one but other senders of huge frames, and not for long: a body that is
// not whole kBodyTimeout (server.h) after its length ends its connection and
// gives its share back.
#pragma once

#include <atomic>
#include <cstddef>

namespace zr::server {

class FrameBudget {
 public:
  // What any one body may hold without the budget.
  static constexpr std::size_t kFreeBytes = 16 * 1024;
  // The service's budget: four frames of the largest size.
  static constexpr std::size_t kServiceBytes = 64 * 1024 * 1024;

  explicit FrameBudget(std::size_t bytes) : limit_(bytes) {}
  FrameBudget(const FrameBudget&) = delete;
  FrameBudget& operator=(const FrameBudget&) = delete;

  // Takes `n` bytes when that many are left; false (nothing taken) if not.
  bool try_take(std::size_t n);
  void give_back(std::size_t n);
  std::size_t in_use() const { return used_.load(); }
  std::size_t limit() const { return limit_; }

 private:
  const std::size_t limit_;
  std::atomic<std::size_t> used_{0};
};

// The budget every connection of this process shares unless given another.
FrameBudget& service_frame_budget();

}  // namespace zr::server
