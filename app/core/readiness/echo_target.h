// Which address the check's echoes go to: the service's latency target, so
// the check measures the same path as the live figures.
//
// The application learns it from the service's settings: the mirror's
// primary target, which the start-up reconciliation copies from the
// service's configuration and the monitoring settings write. The service
// also reads two variables of the environment it inherits from the
// application (ZR_TARGET, ZR_CONTROL_A; tests only), so the same order of
// precedence here gives the same address: ZR_TARGET, then the primary
// target (an IPv4 literal, or a host name to resolve), then the default
// (control A).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "echo/echo.h"

namespace app::readiness {

struct EchoTarget {
  std::optional<zr::probe::Ipv4> address;  // known at once
  std::string hostName;                // otherwise the name to resolve
  bool operator==(const EchoTarget&) const = default;
};

EchoTarget echoTarget(std::string_view primaryTargetHost);

// The target's address, resolving a host name (blocking: call it off the
// main thread); nothing when the name does not resolve to IPv4.
std::optional<zr::probe::Ipv4> resolveEchoTarget(const EchoTarget& target);

}  // namespace app::readiness
