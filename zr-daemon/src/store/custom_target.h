// The configured custom target turned into the engine's tracked endpoint.
// A literal address is used as it is; a host name is resolved, for at most
// a few seconds, so a settings update never outlives the application's
// 4-second request time-out because of a slow resolver.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/server_target.h"
#include "korvanelle/v1/korvanelle.pb.h"

namespace handler {

// Addresses of `host` in the resolver's order (empty when it did not
// resolve). Blocking.
using HostResolver = std::function<std::vector<engine::IpAddress>(const std::string& host, uint16_t port)>;

// The system's name resolution (getaddrinfo), given up after `timeout`: a
// lookup still running then counts as no address (its thread finishes on
// its own).
std::vector<engine::IpAddress> resolve_host(const std::string& host, uint16_t port,
                                            std::chrono::milliseconds timeout = std::chrono::seconds(3));

// Runs `lookup` on its own thread and waits at most `timeout` for it.
std::optional<std::vector<engine::IpAddress>> run_bounded(std::function<std::vector<engine::IpAddress>()> lookup,
                                                          std::chrono::milliseconds timeout);

// Nothing when the section is absent, disabled or has no host. Otherwise the
// host as an IPv4 or IPv6 literal, else its first resolved address (with a
// port: either family; without: the first IPv4 one). Label: the configured
// label, else the host; port: min(port, 65535). A host that yields no usable
// address logs "[zr-daemon] custom target host {quoted host} did not resolve".
// Blocking: run it on the blocking pool, without any lock held.
std::optional<engine::ServerTarget> custom_target_from_config(const korvanelle::v1::Config& config,
                                                              const HostResolver& resolve);
std::optional<engine::ServerTarget> custom_target_from_config(const korvanelle::v1::Config& config);

}  // namespace handler
