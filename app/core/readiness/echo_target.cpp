/*
 * Chooses the echo address in two steps: echoTarget() settles what it can without a name lookup,
 * and resolveEchoTarget() does the lookup only when a host name is left.
 */
#include "core/readiness/echo_target.h"

#include "echo/targets.h"

namespace app::readiness {

namespace {

std::string_view trimmed(std::string_view s) {
  const auto blank = " \t\r\n\v\f";
  const auto first = s.find_first_not_of(blank);
  // A blank-only string ends here as empty and so counts as unset; substr would throw if given
  // npos as its start.
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(blank) - first + 1);
}

}  // namespace

EchoTarget echoTarget(std::string_view primaryTargetHost) {
  if (auto forced = zr::probe::latency_target_override()) return {forced, {}};
  const std::string_view primary = trimmed(primaryTargetHost);
  if (primary.empty()) return {zr::probe::control_a(), {}};
  if (auto literal = zr::probe::parse_ipv4(primary)) return {literal, {}};
  return {std::nullopt, std::string(primary)};
}

std::optional<zr::probe::Ipv4> resolveEchoTarget(const EchoTarget& target) {
  if (target.address) return target.address;
  if (target.hostName.empty()) return std::nullopt;
  return zr::probe::resolve_first_ipv4(target.hostName);
}

}  // namespace app::readiness
