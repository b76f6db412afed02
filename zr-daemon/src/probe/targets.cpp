/*
 * Supplies the probe targets, each from an environment variable if it holds a usable value, else
 * from a built-in; the environment is read on every call.
 */
#include "probe/targets.h"

#include <cstdlib>
#include <string_view>

namespace probe {

namespace {

Ipv4 env_ipv4(const char* name, Ipv4 fallback) {
  const char* v = std::getenv(name);
  if (!v) return fallback;
  auto a = parse_ipv4(v);
  return a ? *a : fallback;
}

}  // namespace

Ipv4 control_a() { return env_ipv4("ZR_CONTROL_A", kBuiltinControlA); }
Ipv4 control_b() { return env_ipv4("ZR_CONTROL_B", kBuiltinControlB); }

std::string dns_host() {
  const char* v = std::getenv("ZR_DNS_HOST");
  if (!v) return kBuiltinDnsHost;
  std::string_view s(v);
  if (s.empty() || s.size() > 253) return kBuiltinDnsHost;
  for (char c : s) {
    // Uncast, bytes above 0x7f would be negative where char is signed and be refused.
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return kBuiltinDnsHost;
  }
  return std::string(s);
}

}  // namespace probe
