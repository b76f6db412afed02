/*
 * Turns a ChildExit into one sentence for the views, using lastLine just for a child that exited
 * by itself.
 */
#include "core/supervisor/stopped_reason.h"

#include <string.h>

namespace app::supervisor {

std::string stoppedReason(const ChildExit& exit, const std::string& lastLine) {
  if (exit.signaled) {
    std::string out = "zr-daemon was ended by signal " + std::to_string(exit.code);
    // sigabbrev_np returns null for a number it does not know; the sentence then carries the
    // number alone.
    if (const char* name = ::sigabbrev_np(exit.code)) out += std::string(" (SIG") + name + ")";
    return out;
  }
  std::string out = "zr-daemon exited with status " + std::to_string(exit.code);
  if (!lastLine.empty()) out += ": " + lastLine;
  return out;
}

}  // namespace app::supervisor
