// An entry of a path-trace socket's error queue: the ancillary data (one
// IP_RECVERR item holding the extended error and the offender's address)
// and the quoted echo request. The first two bytes say how many of the rest
// are ancillary data.
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "echo/control.h"
#include "pathtrace/ttl_trace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t control_len = (static_cast<size_t>(data[0]) << 8 | data[1]);
  data += 2;
  size -= 2;
  if (control_len > size) control_len = size;
  std::vector<uint64_t> aligned((control_len + 7) / 8);
  if (control_len > 0) std::memcpy(aligned.data(), data, control_len);
  const std::span<const uint8_t> control(reinterpret_cast<const uint8_t*>(aligned.data()), control_len);
  const std::span<const uint8_t> quoted(data + control_len, size - control_len);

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
