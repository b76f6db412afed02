// An entry of a path-trace socket's error queue: the ancillary data (one
// IP_RECVERR item holding the extended error and the offender's address)
// and the quoted echo request. The first two bytes say how many of the rest
// are ancillary data.
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "control_input.h"
#include "echo/control.h"
#include "pathtrace/ttl_trace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ControlInput in;
  if (!split_control_input(data, size, in)) return 0;
  const auto control = in.control;
  const auto quoted = in.rest;

  zr::probe::find_control_item(control, [&](const zr::probe::ControlItem& item) {
    if (item.level != SOL_IP || item.type != IP_RECVERR || item.payload.size() < sizeof(sock_extended_err))
      return false;
    sock_extended_err ee;
    std::memcpy(&ee, item.payload.data(), sizeof ee);
    // Our own identifier, and whatever identifier the quote carries.
    (void)zr::pathtrace::read_report(ee, quoted, 0x1234);
    if (quoted.size() >= 8) {
      const size_t h = zr::probe::icmp_offset(quoted);
      if (quoted.size() >= h + 8) {
        const uint16_t id = static_cast<uint16_t>(quoted[h + 4] << 8 | quoted[h + 5]);
        (void)zr::pathtrace::read_report(ee, quoted, id);
      }
    }
    return false;
  });
  return 0;
}
