// The small record the application keeps about the network in use, and the
// rule that decides when a fresh record is worth reporting.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace app::netmon {

struct Context {
  enum class NetworkKind { wifi, ethernet, other };

  NetworkKind kind = NetworkKind::other;
  std::string name;  // the Wi-Fi network's name, or "Ethernet", "VPN", "Other", "Wi-Fi"
  bool vpn = false;  // the primary interface is a tunnel
  int rssiDbm = 0;   // Wi-Fi only; 0 otherwise
  int noiseDbm = 0;  // Wi-Fi only; 0 otherwise
  int channel = 0;   // 0 when unknown
  double txRateMbps = 0;

  bool operator==(const Context&) const = default;

  // "kind|name|vpn", e.g. "wifi|Home|false": equal identities are the same
  // network.
  std::string identity() const;
};

// "wifi", "ethernet", "other".
std::string_view caseName(Context::NetworkKind kind);

// Whether `fresh` differs from `last` in what matters: another identity, a
// signal at least 3 dB away, or another channel. Noise and transmit rate
// alone never count.
bool isChange(const Context& last, const Context& fresh);

// Keeps the latest record and the last reported one. Every refresh offers
// its record; a forced offer is always reported (even when nothing
// changed), any other only when it is a change against the last reported
// record. Both start as kind other, empty name, no VPN, zero figures.
class ReportGate {
 public:
  // Records `fresh` as current; returns it when it is to be reported, and
  // it then becomes the last reported record.
  std::optional<Context> offer(Context fresh, bool force);

  const Context& current() const { return current_; }
  const Context& lastPushed() const { return lastPushed_; }

 private:
  Context current_;
  Context lastPushed_;
};

}  // namespace app::netmon
