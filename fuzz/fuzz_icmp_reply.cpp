// What a ping socket receives: the datagram and the ancillary data beside
// it. The first two bytes say how many of the rest are ancillary data.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "echo/control.h"
#include "echo/echo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t control_len = (static_cast<size_t>(data[0]) << 8 | data[1]);
  data += 2;
  size -= 2;
  if (control_len > size) control_len = size;
  // The control buffer is aligned for its headers, as the kernel's is.
  std::vector<uint64_t> aligned((control_len + 7) / 8);
  if (control_len > 0) std::memcpy(aligned.data(), data, control_len);
  const std::span<const uint8_t> control(reinterpret_cast<const uint8_t*>(aligned.data()), control_len);
  const std::span<const uint8_t> datagram(data + control_len, size - control_len);

  (void)zr::probe::control_timestamp_ns(control);
  zr::probe::EchoReceived r;
  zr::probe::read_echo_fields(datagram, r);
  const bool match = zr::probe::is_echo_reply(datagram, r.id, r.seq);
  // Both readings of a datagram agree on what is an echo reply.
  if (r.echo_reply != match) __builtin_trap();
  return 0;
}
