// The Wi-Fi figures of one interface from nl80211's three answers, with
// /proc/net/wireless as the fallback for signal and noise.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/netmon/nl80211.h"
#include "core/netmon/observation.h"
#include "core/netmon/proc_wireless.h"

namespace app::netmon {

// Absent when neither nl80211's interface query nor /proc/net/wireless
// knows the interface. The channel comes from the frequency; signal and
// noise from the station and the survey, else from the file.
std::optional<WifiFigures> combineWifi(const std::optional<InterfaceAnswer>& iface,
                                       const std::optional<StationAnswer>& station,
                                       std::optional<int> surveyNoise,
                                       const std::optional<ProcWireless>& proc);

// Asks the running kernel (nl80211 when `nl` is given) and reads the file.
std::optional<WifiFigures> readWifi(Nl80211* nl, int ifindex, const std::string& name,
                                    const std::filesystem::path& procWireless = kProcNetWireless);

}  // namespace app::netmon
