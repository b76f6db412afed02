/*
 * Works out a sweep time from pairs of wall and elapsed readings, and carries the last pair across
 * restarts in a small text file. Each call to at() compares the new pair with an anchor, the last
 * pair taken as agreeing. Agreement moves the anchor forward; disagreement leaves it, so elapsed
 * time keeps counting from the same point. A pair loaded from the file has to reach the
 * constructor, since nothing takes it in later.
 */
#include "util/sweep_clock.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>

#include "util/clock.h"

namespace zr::util {

namespace {

int64_t apart(const ClockReading& anchor, const ClockReading& now) {
  // With an anchor of wall 100000, elapsed 1000 and a reading of wall 280000, elapsed 61000, the
  // expected wall is 160000 and the result +120000: ahead is positive, behind negative.
  const int64_t expected =
      static_cast<int64_t>(anchor.wall_ms) +
      (static_cast<int64_t>(now.elapsed_ms) - static_cast<int64_t>(anchor.elapsed_ms));
  return static_cast<int64_t>(now.wall_ms) - expected;
}

uint64_t magnitude(int64_t v) {
  return v < 0 ? static_cast<uint64_t>(-v) : static_cast<uint64_t>(v);
}

}  // namespace

ClockReading read_clocks() {
  timespec boot{};
  clock_gettime(CLOCK_BOOTTIME, &boot);
  ClockReading r;
  r.wall_ms = epoch_ms();
  r.elapsed_ms =
      static_cast<uint64_t>(boot.tv_sec) * 1000u + static_cast<uint64_t>(boot.tv_nsec) / 1'000'000u;
  return r;
}

SweepClock::SweepClock(ClockReading start, std::optional<ClockReading> earlier)
    : anchor_(start), last_trusted_(start) {
  // An earlier reading from the future of this boot's elapsed time is not
  // of this boot after all.
  if (earlier && earlier->elapsed_ms <= start.elapsed_ms &&
      magnitude(apart(*earlier, start)) > kStepMs) {
    // Setting stepped_ here stops at() from counting the same step as new; start_step_ holds it
    // for the first call to report.
    anchor_ = *earlier;
    stepped_ = true;
    start_step_ = apart(*earlier, start);
  }
}

SweepClock::Reading SweepClock::at(ClockReading now) {
  Reading out;
  if (start_step_) {
    out.new_step_ms = start_step_;
    start_step_.reset();
  }
  const int64_t diff = apart(anchor_, now);
  if (magnitude(diff) <= kStepMs) {
    // The clocks agree (again): the wall clock is trusted from here on.
    stepped_ = false;
    // Re-anchoring at each agreeing reading keeps small drifts from adding up to a step.
    anchor_ = now;
    out.sweep_ms = now.wall_ms;
  } else {
    if (!stepped_) out.new_step_ms = diff;
    stepped_ = true;
    const uint64_t by_elapsed = anchor_.wall_ms + (now.elapsed_ms - anchor_.elapsed_ms);
    out.sweep_ms = std::min(now.wall_ms, by_elapsed);
  }
  last_trusted_ = {out.sweep_ms, now.elapsed_ms};
  return out;
}

std::string clock_step_line(int64_t step_ms) {
  // 90000 ms gives (90000 + 30000) / 60000 = 2 minutes.
  const uint64_t m = (magnitude(step_ms) + 30'000) / 60'000;  // to the nearest minute
  std::ostringstream line;
  line << "[zr-daemon] wall clock moved ";
  if (m >= 1440) line << m / 1440 << "d ";
  line << (m % 1440) / 60 << "h " << m % 60 << "m " << (step_ms < 0 ? "behind" : "ahead of")
       << " elapsed time; history is swept by the earlier of the two until the clocks agree or the "
          "next boot";
  return line.str();
}

std::string boot_id() {
  std::ifstream in("/proc/sys/kernel/random/boot_id");
  std::string id;
  std::getline(in, id);
  return id;
}

void save_trusted_reading(const std::filesystem::path& file, const ClockReading& reading) {
  const std::string id = boot_id();
  if (id.empty()) return;
  const std::string text =
      id + " " + std::to_string(reading.elapsed_ms) + " " + std::to_string(reading.wall_ms) + "\n";
  const std::string tmp = file.string() + ".new";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  // A short write counts as failure, so the pair saved before stays in place.
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  if (!written || std::rename(tmp.c_str(), file.c_str()) != 0) ::unlink(tmp.c_str());
}

std::optional<ClockReading> load_trusted_reading(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string id;
  ClockReading r;
  // A missing file fails here just as a malformed one does.
  if (!(in >> id >> r.elapsed_ms >> r.wall_ms)) return std::nullopt;
  if (id.empty() || id != boot_id()) return std::nullopt;
  return r;
}

}  // namespace zr::util
