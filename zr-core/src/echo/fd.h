// Two small pieces the probes' blocking exchanges share: a descriptor that is
// closed on every path out, and the poll wait left until a deadline.
#pragma once

#include <unistd.h>

#include <chrono>
#include <limits>

namespace zr::probe {

struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Milliseconds left until `deadline`, rounded up so poll never wakes early
// and spins; 0 once it has passed.
inline int remaining_ms(std::chrono::steady_clock::time_point deadline) {
  auto left = deadline - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return 0;
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                              : static_cast<int>(ms);
}

}  // namespace zr::probe
