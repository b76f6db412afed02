// The latency target: the host whose echo round trip is the headline
// latency. In order of precedence: ZR_TARGET (an IPv4 literal), the
// configured primary target, the default (control A, see targets.h).
#pragma once

#include <atomic>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "echo/echo.h"
#include "echo/targets.h"

namespace zr::probe {

// The configured primary target's address, 0 when none is set (so 0.0.0.0
// cannot be a primary target). Written only by apply_primary_target.
inline std::atomic<uint32_t> PRIMARY_TARGET{0};

// The default latency target (control A).
Ipv4 default_latency_target();

// The address to probe now; evaluated afresh at every call, the
// environment too.
Ipv4 latency_target();
// The same from an override and a default read once (the probe's: the
// environment does not change under a running service, and reading it is
// a scan of every variable on each echo).
Ipv4 latency_target(std::optional<Ipv4> forced, Ipv4 fallback);

// Resolves a host name to an IPv4 address; the service's is
// resolve_first_ipv4 (targets.h).
using Ipv4Resolver = std::function<std::optional<Ipv4>(const std::string& host)>;

// Turns the configured primary target text into PRIMARY_TARGET: empty
// clears it, an IPv4 literal is taken as is, anything else is resolved
// (keeping the previous target when that fails). Writes at most one line to
// `log`. Blocking when it resolves: run it on the blocking pool.
void apply_primary_target(std::string_view text, const Ipv4Resolver& resolve,
                          std::ostream& log);
// The service's: the resolver of targets.h, the line to util::log_line.
void apply_primary_target(std::string_view text);

// Whether apply_primary_target would take `text` (empty, an IPv4 literal,
// or a name `resolve` answers) rather than keep the previous target.
bool primary_target_accepted(std::string_view text, const Ipv4Resolver& resolve);

// Trims Unicode white space from both ends; exposed for tests.
std::string_view trim_unicode(std::string_view text);

}  // namespace zr::probe
