// The configured custom target as the engine's tracked endpoint.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/server_target.h"
#include "korvanelle/v1/korvanelle.pb.h"

namespace zr::handler {

// Resolves `host` for `port`: every address in the resolver's order, or
// nothing when the lookup fails or takes too long. Blocking.
using HostResolver = std::function<std::optional<std::vector<engine::IpAddress>>(const std::string& host,
                                                                                   uint16_t port)>;

// getaddrinfo, as long as the resolver takes.
std::optional<std::vector<engine::IpAddress>> resolve_host(const std::string& host, uint16_t port);

// getaddrinfo, bounded by kResolveLimit (on a thread of its own).
std::optional<std::vector<engine::IpAddress>> resolve_host_bounded(const std::string& host, uint16_t port);

// Nothing when the section is absent, not enabled or has no host. An IPv4
// or IPv6 literal is used as it is; otherwise the host is resolved with
// min(port, 65535): with a port, the first address of either family; with
// port 0, the first IPv4 address. A host that does not resolve logs
// "[zr-daemon] custom target host {quoted} did not resolve" to `log` and
// gives nothing. Label: the section's label, else the host. Blocking: holds
// no lock while it resolves.
std::optional<engine::ServerTarget> custom_target_from_config(
    const korvanelle::v1::Config& config, const HostResolver& resolve = resolve_host_bounded,
    const std::function<void(const std::string&)>& log = {});

}  // namespace zr::handler
