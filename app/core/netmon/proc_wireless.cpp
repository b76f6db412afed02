/*
 * Finds one interface's line in the text of the wireless file and reads its signal and noise
 * levels. Each level is judged on its own, so one can be missing while the other is kept.
 */
#include "core/netmon/proc_wireless.h"

#include <charconv>
#include <sstream>
#include <string>

namespace app::netmon {

namespace {

std::optional<int> level(const std::string& field) {
  std::string_view v = field;
  bool updated = !v.empty() && v.back() == '.';
  if (updated) v.remove_suffix(1);
  int n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (v.empty() || ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
  // The dot decides for -256: "-256" is absent but "-256." is kept as a value.
  if (n >= 0 || (n == -256 && !updated)) return std::nullopt;
  return n;
}

}  // namespace

std::optional<ProcWireless> parseProcWireless(std::string_view text, std::string_view name) {
  std::istringstream in{std::string(text)};
  std::string line;
  for (int skip = 0; skip < 2 && std::getline(in, line); ++skip) {
  }
  while (std::getline(in, line)) {
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    auto first = line.find_first_not_of(' ');
    // Compares the whole name, so "wlan" does not match "wlan0".
    if (std::string_view(line).substr(first, colon - first) != name) continue;
    std::istringstream cols(line.substr(colon + 1));
    std::string status, quality, signal, noise;
    // A line cut short still proves the interface is listed, hence an empty result and not an
    // absent one.
    if (!(cols >> status >> quality >> signal >> noise)) return ProcWireless{};
    return ProcWireless{level(signal), level(noise)};
  }
  return std::nullopt;
}

}  // namespace app::netmon
