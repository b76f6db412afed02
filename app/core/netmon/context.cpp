/*
 * Reduces a network record to a comparable identity and filters refreshes, so that only forced or
 * changed records come out of the gate.
 */
#include "core/netmon/context.h"

#include <cstdlib>

namespace app::netmon {

std::string_view caseName(Context::NetworkKind kind) {
  switch (kind) {
    case Context::NetworkKind::wifi: return "wifi";
    case Context::NetworkKind::ethernet: return "ethernet";
    case Context::NetworkKind::other: return "other";
  }
  return "other";
}

std::string Context::identity() const {
  std::string out(caseName(kind));
  out += '|';
  out += name;
  out += vpn ? "|true" : "|false";
  return out;
}

bool isChange(const Context& last, const Context& fresh) {
  return fresh.identity() != last.identity() ||
         std::abs(static_cast<long>(fresh.rssiDbm) - static_cast<long>(last.rssiDbm)) > 2 ||
         fresh.channel != last.channel;
}

std::optional<Context> ReportGate::offer(Context fresh, bool force) {
  // Must be decided before lastPushed_ is overwritten below. Comparing with the last report rather
  // than current_ lets slow drift add up until it counts.
  bool changed = isChange(lastPushed_, fresh);
  current_ = fresh;
  if (!force && !changed) return std::nullopt;
  lastPushed_ = std::move(fresh);
  return lastPushed_;
}

}  // namespace app::netmon
