// The time the retention sweep measures its window from. Rows carry wall
// clock times, and a wall clock that is stepped forward (by hand, by a
// faulty time source) would make every row look old at once: the next sweep
// would delete the whole history. So the sweep's time follows elapsed time
// (CLOCK_BOOTTIME: it counts a suspended machine too, so sleep is not a
// step) from the last wall reading that agreed with it, whenever the two
// disagree by more than a minute, and takes the earlier of the two times:
// no step, forward or back, makes the sweep delete more than either clock
// allows.
//
// Across a restart of the service within one boot, the last trusted pair is
// handed to the next start (save/load below), so a service restarted after
// the clock was stepped keeps the same time line. After a reboot nothing is
// carried: a machine that was off for days has a real gap, and the
// start-up sweep applies retention as usual.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace zr::util {

struct ClockReading {
  uint64_t wall_ms = 0;     // epoch milliseconds
  uint64_t elapsed_ms = 0;  // CLOCK_BOOTTIME milliseconds
};

// Both clocks, read one after the other.
ClockReading read_clocks();

class SweepClock {
 public:
  // How far wall and elapsed time may part before it counts as a step.
  static constexpr uint64_t kStepMs = 60'000;

  // `start` is this start's reading; `earlier` a trusted reading of an
  // earlier run in the same boot, if any.
  explicit SweepClock(ClockReading start, std::optional<ClockReading> earlier = std::nullopt);

  struct Reading {
    uint64_t sweep_ms = 0;  // the time to sweep by
    // Set only by the reading that first finds the clocks apart (one log
    // line per step): wall minus elapsed-based time, in milliseconds.
    std::optional<int64_t> new_step_ms;
  };
  Reading at(ClockReading now);

  // The pair to hand to the next start in this boot: the sweep time of the
  // last reading with its elapsed time.
  ClockReading trusted() const { return last_trusted_; }
  bool stepped() const { return stepped_; }

 private:
  ClockReading anchor_;
  ClockReading last_trusted_;
  bool stepped_ = false;
  std::optional<int64_t> start_step_;
};

// One line for a step: "[zr-daemon] wall clock moved 3d 0h 0m ahead of
// elapsed time; history is swept by elapsed time until the next start".
std::string clock_step_line(int64_t step_ms);

// The trusted pair as a line "<boot id> <elapsed ms> <wall ms>" in `file`
// (written whole under a temporary name, then renamed), and read back only
// when its boot id is this boot's.
void save_trusted_reading(const std::filesystem::path& file, const ClockReading& reading);
std::optional<ClockReading> load_trusted_reading(const std::filesystem::path& file);
// /proc/sys/kernel/random/boot_id, or "" when it cannot be read.
std::string boot_id();

}  // namespace zr::util
