// What a ping socket receives: the datagram and the ancillary data beside
// it. The first two bytes say how many of the rest are ancillary data.
#include <cstddef>
#include <cstdint>
#include <span>

#include "control_input.h"
#include "echo/control.h"
#include "echo/echo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ControlInput in;
  if (!split_control_input(data, size, in)) return 0;
  const auto control = in.control;
  const auto datagram = in.rest;

  (void)zr::probe::control_timestamp_ns(control);
  zr::probe::EchoReceived r;
  zr::probe::read_echo_fields(datagram, r);
  const bool match = zr::probe::is_echo_reply(datagram, r.id, r.seq);
  // Both readings of a datagram agree on what is an echo reply.
  if (r.echo_reply != match) __builtin_trap();
  return 0;
}
