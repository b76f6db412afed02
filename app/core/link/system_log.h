// The application's system log: the few link failures worth a line outside
// the Logs window. Lines go to standard error unless a sink is installed
// (tests capture them). Safe from any thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace app::link {

using SystemLogSink = std::function<void(std::string_view line)>;

// Writes one line, as plain text (never a format template).
void systemLog(std::string_view line);

// Replaces the sink; an empty function restores standard error.
void setSystemLogSink(SystemLogSink sink);

inline constexpr const char* kRoundTripTimedOut =
    "[Korvanelle] IPC round-trip timed out waiting for daemon response";
inline constexpr const char* kRoundTripFailedPrefix = "[Korvanelle] IPC round-trip failed: ";

}  // namespace app::link
