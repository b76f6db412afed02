// The host names a settings update asks the service to look up, looked up
// before the update takes the settings lock.
//
// A resolver that never answers would otherwise hold the lock, and every
// later update with it, for the whole lookup. Done first, a slow lookup
// delays only its own request; the update then applies the targets under
// the lock from these answers without waiting on anything, in the same
// order in which it saves the configuration, so the stored configuration
// and the targets in force always belong to the same update.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "handler/custom_target.h"
#include "korvanelle/v1/korvanelle.pb.h"
#include "probe/latency_target.h"

namespace zr::handler {

struct TargetLookups {
  // The primary target as a name to look up (trimmed), when the patch's
  // monitoring section carries one that is not an IPv4 literal.
  std::optional<std::string> primary_host;
  // Its first IPv4 address; nothing when the lookup failed or took too long.
  std::optional<probe::Ipv4> primary_address;

  // The custom target's host and port, when the patch's custom-target
  // section is enabled and names a host that is not an address literal.
  std::optional<std::string> custom_host;
  uint16_t custom_port = 0;
  // Its addresses in the resolver's order; nothing when the lookup failed or
  // took too long.
  std::optional<std::vector<engine::IpAddress>> custom_addresses;

  // Resolvers that answer from the fields above, for apply_primary_target
  // and custom_target_from_config: no lookup happens through them.
  probe::Ipv4Resolver primary_resolver() const;
  HostResolver custom_resolver() const;
};

// What `patch` needs looked up (the answers not yet filled in). Nothing for
// a patch without either section, for an empty primary target or host, for
// a disabled custom target and for literals.
TargetLookups lookups_for(const korvanelle::v1::ConfigPatch& patch);

}  // namespace zr::handler
