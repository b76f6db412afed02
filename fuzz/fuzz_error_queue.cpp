// An entry of an echo socket's error queue: the ancillary data (the
// IP_RECVERR item holding the extended error and the sender's address, or
// anything else) and the quoted echo request. The first two bytes say how
// many of the rest are ancillary data.
#include <cstddef>
#include <cstdint>

#include "control_input.h"
#include "echo/echo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ControlInput in;
  if (!split_control_input(data, size, in)) return 0;
  const auto r = zr::probe::read_report_entry(in.control, in.rest);
  (void)zr::probe::is_route_report(r);
  return 0;
}
