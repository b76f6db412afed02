/*
 * Turns network facts and control counts into the texts, symbols and colour tokens of two chips.
 * For Wi-Fi, the signal strength is first sorted into a band, and both the label and its colour
 * come from that band, so they always agree. The functions keep no state.
 */
#include "core/present/shell/chips.h"

namespace app::present::shell {

SignalBand signalBand(int64_t rssiDbm) {
  // Both comparisons are strict, so -70 and -61 themselves are fair, while -71 is weak and -60
  // strong.
  if (rssiDbm < -70) return SignalBand::weak;
  if (rssiDbm > -61) return SignalBand::strong;
  return SignalBand::fair;
}

std::string_view signalLabel(SignalBand band) {
  switch (band) {
    case SignalBand::weak: return "Weak signal";
    case SignalBand::fair: return "Fair signal";
    case SignalBand::strong: return "Strong signal";
  }
  return "Fair signal";
}

Token signalToken(SignalBand band) {
  switch (band) {
    case SignalBand::weak: return Token::redSoft;
    case SignalBand::fair: return Token::amber;
    case SignalBand::strong: return Token::green;
  }
  return Token::amber;
}

NetworkChipLook networkChipLook(const NetworkContextInfo& network) {
  using Kind = NetworkContextInfo::Kind;
  NetworkChipLook look;
  switch (network.kind) {
    case Kind::wifi: look.symbol = "wifi"; break;
    case Kind::ethernet: look.symbol = "cable.connector"; break;
    case Kind::other: look.symbol = network.vpn ? "lock.shield" : "network"; break;
  }
  look.name = network.displayName();
  // Zero or above counts as no reading, and a strength left over on another kind of network is
  // ignored; signal then stays empty.
  if (network.kind == Kind::wifi && network.rssiDbm < 0) {
    SignalBand band = signalBand(network.rssiDbm);
    look.signal = SignalLook{std::string(signalLabel(band)), signalToken(band),
                             std::to_string(network.rssiDbm) + " dBm"};
  }
  return look;
}

ControlsChipLook controlsChipLook(int64_t up, int64_t total) {
  ControlsChipLook look;
  // Symbol and colour are decided separately: 0 of 0 gets the checkmark because the counts match,
  // yet is red because up is 0.
  look.symbol = up == total ? "checkmark.circle" : "point.3.connected.trianglepath.dotted";
  look.color = up != 0 ? Token::textTertiary : Token::redSoft;
  look.title = "Internet controls";
  look.count = std::to_string(up) + "/" + std::to_string(total) + " reachable";
  return look;
}

}  // namespace app::present::shell
