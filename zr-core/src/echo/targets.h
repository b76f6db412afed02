// The outside hosts the service measures against, all in one place.
//
// Built in: two public DNS resolvers (control A, which is also the default
// latency target, and control B) and a public DNS service's host name for
// the DNS health check. For tests only, the environment may replace them:
// ZR_CONTROL_A and ZR_CONTROL_B (IPv4 literals) and ZR_DNS_HOST (a host
// name); ZR_CONTROL_A also replaces the default latency target, which is the
// same address. Invalid values are ignored.
//
// The service and the application both link this (the application's
// readiness check echoes to the same latency target the service measures).
#pragma once

#include <optional>
#include <string>

#include "echo/echo.h"

namespace zr::probe {

inline constexpr Ipv4 kBuiltinControlA = 0x01010101;  // 1.1.1.1
inline constexpr Ipv4 kBuiltinControlB = 0x08080808;  // 8.8.8.8
inline constexpr const char* kBuiltinDnsHost = "one.one.one.one";

// Control A: ZR_CONTROL_A when it is an IPv4 literal, else the built-in one.
Ipv4 control_a();
// Control B: ZR_CONTROL_B when it is an IPv4 literal, else the built-in one.
Ipv4 control_b();
// The DNS check's host: ZR_DNS_HOST when set to a non-empty name without
// blanks (at most 253 characters), else the built-in one.
std::string dns_host();

// ZR_TARGET when it is an IPv4 literal: the latency target that overrides
// every configured one (tests only).
std::optional<Ipv4> latency_target_override();

// Resolves a host name (as host and port 0) to its first IPv4 address;
// blocking.
std::optional<Ipv4> resolve_first_ipv4(const std::string& host);

}  // namespace zr::probe
