// Diagnostic lines of the service on standard error.
#pragma once

#include <string>
#include <string_view>

namespace daemon_main {

// Writes `line` plus a line break with one write(2), so lines from several
// threads never interleave. Write errors are ignored: standard error is a
// pipe to the application and may be gone.
void log_line(std::string_view line);

// Debug form of a path for log lines: in double quotes, with backslashes,
// double quotes and control characters escaped; bytes that are not UTF-8
// appear as \xNN.
std::string quote_path(std::string_view path);

}  // namespace daemon_main
