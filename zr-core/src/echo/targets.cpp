/*
 * Picks the hosts to measure from the environment, falling back to the built-in ones, and resolves
 * host names. The variables are read again on each call and nothing is cached.
 */
#include "echo/targets.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <string_view>

namespace zr::probe {

namespace {

Ipv4 env_ipv4(const char* name, Ipv4 fallback) {
  const char* v = std::getenv(name);
  if (!v) return fallback;
  // Only a literal counts: a host name here is not resolved and yields the fallback.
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
    // Without the cast, bytes from 0x80 up would be negative where char is signed and be refused
    // as blanks.
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return kBuiltinDnsHost;
  }
  return std::string(s);
}

std::optional<Ipv4> latency_target_override() {
  // Unset and invalid both give nullopt, so the caller cannot tell them apart.
  const char* v = std::getenv("ZR_TARGET");
  if (!v) return std::nullopt;
  return parse_ipv4(v);
}

std::optional<Ipv4> resolve_first_ipv4(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Naming one socket type keeps getaddrinfo() from listing each address once per type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (::getaddrinfo(host.c_str(), "0", &hints, &res) != 0 || !res) return std::nullopt;
  std::optional<Ipv4> out;
  for (addrinfo* a = res; a; a = a->ai_next) {
    // AF_UNSPEC lets IPv6 entries into the list; they are skipped, and a host with no IPv4 address
    // gives nullopt.
    if (a->ai_family == AF_INET) {
      out = ntohl(reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr);
      break;
    }
  }
  ::freeaddrinfo(res);
  return out;
}

}  // namespace zr::probe
