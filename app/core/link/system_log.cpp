/*
 * Sends each line either to the installed sink or to standard error, under one mutex that also
 * guards replacing the sink.
 */
#include "core/link/system_log.h"

#include <unistd.h>

#include <mutex>
#include <string>

namespace app::link {
namespace {

std::mutex& sinkMutex() {
  static std::mutex m;
  return m;
}

SystemLogSink& sink() {
  static SystemLogSink s;
  return s;
}

}  // namespace

void systemLog(std::string_view line) {
  std::lock_guard<std::mutex> lock(sinkMutex());
  if (sink()) {
    // Runs with the mutex held, so a sink must not call systemLog or setSystemLogSink itself.
    sink()(line);
    return;
  }
  std::string out(line);
  out.push_back('\n');
  // One write per line so concurrent lines do not interleave.
  [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, out.data(), out.size());
}

void setSystemLogSink(SystemLogSink s) {
  std::lock_guard<std::mutex> lock(sinkMutex());
  sink() = std::move(s);
}

}  // namespace app::link
