// The fallback for Wi-Fi signal and noise: /proc/net/wireless, whose lines
// after the two heading lines read
//   " wlan0: 0000   54.  -56.  -256        0      0 ..."
// (interface, status, link quality, signal level, noise level, ...). A
// value followed by "." was updated by the driver. Levels in dBm are below
// 0; a noise of -256 without the dot is the driver saying it has none.
#pragma once

#include <optional>
#include <string_view>

namespace app::netmon {

inline constexpr const char* kProcNetWireless = "/proc/net/wireless";

struct ProcWireless {
  std::optional<int> signalDbm;
  std::optional<int> noiseDbm;
  bool operator==(const ProcWireless&) const = default;
};

// The line of interface `name` in the file's text; absent when it has none.
// A level that is not below 0, or -256 without the dot, is absent.
std::optional<ProcWireless> parseProcWireless(std::string_view text, std::string_view name);

}  // namespace app::netmon
