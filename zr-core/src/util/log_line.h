// The service's one writer of diagnostic lines. Standard error is a pipe to
// the application (its Service feed) and may be gone; each line goes out in
// one write(2), so lines from several threads never interleave, and write
// errors are ignored. Modules that log take a LogFn, so tests can read their
// lines; the service passes log_line.
#pragma once

#include <functional>
#include <string_view>

namespace zr::util {

// Receives one whole line without its line break, "[zr-daemon] " included.
using LogFn = std::function<void(std::string_view line)>;

// Writes `line` plus a line break to standard error.
void log_line(std::string_view line);

}  // namespace zr::util
