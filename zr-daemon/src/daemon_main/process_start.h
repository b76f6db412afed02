// When a process started, read from /proc: its start in clock ticks after
// boot (field 22 of /proc/PID/stat) and the boot time (btime of /proc/stat,
// whole seconds of the wall clock). Start-up uses it to tell whether the
// application that runs the service was already running when a realtime
// session began.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zr::daemon_main {

// Epoch milliseconds, never later than the real start (the boot time is
// rounded down to a second); nothing when /proc cannot tell.
std::optional<int64_t> process_start_ms(pid_t pid, const std::string& proc = "/proc");

// Field 22 of a /proc/PID/stat line. The command name (field 2) is in
// parentheses and may hold blanks and parentheses itself, so fields are
// counted after the last ')'.
std::optional<uint64_t> start_ticks(std::string_view stat_line);
// The "btime" value of /proc/stat.
std::optional<int64_t> boot_time_s(std::string_view proc_stat);

}  // namespace zr::daemon_main
