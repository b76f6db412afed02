// The line the views show under "Service not running" after the service
// ended by itself: how it ended, and, when it exited with a status of its
// own, the last line it wrote (where the service says what went wrong). A
// service ended by a signal wrote no such line: its last one is routine
// ("listening on …/zr.sock") and would read as the reason.
#pragma once

#include <optional>
#include <string>

namespace app::supervisor {

struct ChildExit {
  bool signaled = false;  // ended by a signal, not by exiting
  int code = 0;           // the exit status, or the signal's number
  bool operator==(const ChildExit&) const = default;
};

// "zr-daemon was ended by signal 9 (SIGKILL)"; "zr-daemon exited with
// status 1: <last line>", or without a last line "zr-daemon exited with
// status 1".
std::string stoppedReason(const ChildExit& exit, const std::string& lastLine);

}  // namespace app::supervisor
