/*
 * Extracts the host names of a settings patch that need a lookup, and wraps the answers, once
 * filled in, as resolvers. Those have to be made after the address fields are set, because they
 * copy the fields at that moment.
 */
#include "handler/target_lookups.h"

#include <algorithm>

namespace zr::handler {

TargetLookups lookups_for(const korvanelle::v1::ConfigPatch& patch) {
  TargetLookups out;
  if (patch.has_monitoring()) {
    const std::string_view text = probe::trim_unicode(patch.monitoring().primary_target());
    if (!text.empty() && !probe::parse_ipv4(text)) out.primary_host = std::string(text);
  }
  if (patch.has_custom_target()) {
    const auto& section = patch.custom_target();
    if (section.enabled() && !section.host().empty() && !engine::IpAddress::parse(section.host())) {
      out.custom_host = section.host();
      // Capped before narrowing: 70000 becomes 65535, where a bare cast would wrap it to 4464.
      out.custom_port = static_cast<uint16_t>(std::min<uint32_t>(section.port(), 65535));
    }
  }
  return out;
}

probe::Ipv4Resolver TargetLookups::primary_resolver() const {
  return [host = primary_host, address = primary_address](const std::string& asked) -> std::optional<probe::Ipv4> {
    // Answers only for the very name that was looked up; any other gets nothing, like a failed
    // lookup.
    if (!host || *host != asked) return std::nullopt;
    return address;
  };
}

HostResolver TargetLookups::custom_resolver() const {
  return [host = custom_host, port = custom_port, addresses = custom_addresses](
             const std::string& asked, uint16_t asked_port) -> std::optional<std::vector<engine::IpAddress>> {
    // The port must match too, in its capped form.
    if (!host || *host != asked || port != asked_port) return std::nullopt;
    return addresses;
  };
}

}  // namespace zr::handler
