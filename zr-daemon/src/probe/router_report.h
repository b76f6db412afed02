// Whether the router answers for itself when it ignores echo.
//
// Many routers drop echo requests addressed to them, yet still do their job
// and report on the packets they cannot forward: an echo sent towards an
// internet control with TTL 1 dies at the router, which reports the time
// exceeded; with no route onward it reports the destination unreachable
// instead. Either report shows the router there. On a Linux ping socket
// such reports land on the error queue (IP_RECVERR), which names the
// router that sent them.
#pragma once

#include <chrono>

#include "echo/echo.h"

namespace zr::probe {

// Echoes towards `toward` with TTL 1, a few within `window`, on a socket of
// its own; true once the first hop sends a time-exceeded or unreachable
// report about one of them (not our own stack's report). Blocking: run it
// off the io_context.
bool first_hop_reports(Ipv4 toward, std::chrono::milliseconds window);

}  // namespace zr::probe
