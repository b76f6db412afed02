// /proc/PID/stat lines (the service's start check and the application's
// process scan) and the other small /proc files the scan reads.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "daemon_main/process_start.h"
#include "platform/detect/proc_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)zr::daemon_main::start_ticks(text);
  (void)zr::daemon_main::boot_time_s(text);
  (void)app::detect::sys::parseStat(text);
  (void)app::detect::sys::environValue(text, "STEAM_COMPAT_APP_ID");
  (void)app::detect::sys::splitCmdline(text);
  (void)app::detect::sys::cgroupPath(text);
  (void)app::detect::sys::flatpakInfoName(text);
  return 0;
}
