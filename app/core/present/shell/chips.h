// The two chips under the metric tiles: the network in use (kind, name,
// Wi-Fi signal) and how many internet controls answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/appmodel/types.h"
#include "core/present/tokens.h"

namespace app::present::shell {

enum class SignalBand { weak, fair, strong };

// Below -70 dBm weak, above -61 strong, anything between (both ends
// included) fair; tested in that order.
SignalBand signalBand(int64_t rssiDbm);
std::string_view signalLabel(SignalBand band);  // "Weak signal", ...
Token signalToken(SignalBand band);             // redSoft, amber, green

struct SignalLook {
  std::string label;
  Token labelColor = Token::amber;
  std::string dbm;  // "-65 dBm", ASCII hyphen-minus
  bool operator==(const SignalLook&) const = default;
};

struct NetworkChipLook {
  // "wifi", "cable.connector", else "lock.shield" over a tunnel, else
  // "network". A tunnel over Wi-Fi keeps the Wi-Fi symbol.
  std::string_view symbol;
  std::string name;  // NetworkContextInfo::displayName()
  // Only for Wi-Fi with a reading (rssi below 0).
  std::optional<SignalLook> signal;
  bool operator==(const NetworkChipLook&) const = default;
};

NetworkChipLook networkChipLook(const NetworkContextInfo& network);

struct ControlsChipLook {
  // "checkmark.circle" when every control answers (0 of 0 included), else
  // "point.3.connected.trianglepath.dotted".
  std::string_view symbol;
  // Symbol and count: textTertiary, or redSoft when none answers.
  Token color = Token::textTertiary;
  std::string_view title;  // "Internet controls"
  std::string count;       // "1/2 reachable"
  bool operator==(const ControlsChipLook&) const = default;
};

ControlsChipLook controlsChipLook(int64_t up, int64_t total);

// Layout shared by both chips, in logical pixels.
struct ChipGeometry {
  static constexpr int spacing = 6;
  static constexpr int padH = 10, padV = 6;
  static constexpr double cornerRadius = 7;
  static constexpr double symbolPx = 10.5;
  static constexpr double namePx = 11;
  static constexpr double signalPx = 11;
  static constexpr double figurePx = 10.5;  // dBm and the count
};

}  // namespace app::present::shell
