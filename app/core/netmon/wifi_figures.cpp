/*
 * Collects what nl80211 and the wireless file know about one interface and merges it figure by
 * figure. readWifi does the reading and combineWifi the choosing, so the order of preference works
 * on plain values and needs no kernel. A figure that no source supplies keeps its default.
 */
#include "core/netmon/wifi_figures.h"

#include <fstream>
#include <sstream>

#include "core/netmon/channel.h"

namespace app::netmon {

std::optional<WifiFigures> combineWifi(const std::optional<InterfaceAnswer>& iface,
                                       const std::optional<StationAnswer>& station,
                                       std::optional<int> surveyNoise,
                                       const std::optional<ProcWireless>& proc) {
  if (!iface && !proc) return std::nullopt;
  WifiFigures f;
  if (iface) {
    f.ssid = iface->ssid;
    if (iface->frequencyMhz) f.channel = channelFromFrequency(*iface->frequencyMhz);
  }
  // Signal and noise are chosen independently, so one result can hold the station's signal next to
  // the file's noise.
  if (station && station->signalDbm) {
    f.rssiDbm = *station->signalDbm;
  } else if (proc && proc->signalDbm) {
    f.rssiDbm = *proc->signalDbm;
  }
  if (surveyNoise) {
    f.noiseDbm = *surveyNoise;
  } else if (proc && proc->noiseDbm) {
    f.noiseDbm = *proc->noiseDbm;
  }
  if (station && station->txRateMbps) f.txRateMbps = *station->txRateMbps;
  return f;
}

std::optional<WifiFigures> readWifi(Nl80211* nl, int ifindex, const std::string& name,
                                    const std::filesystem::path& procWireless) {
  std::optional<InterfaceAnswer> iface;
  std::optional<StationAnswer> station;
  std::optional<int> noise;
  if (nl != nullptr) {
    iface = nl->interface(ifindex);
    // Without an interface answer the station and the survey are not asked; the file can then
    // still supply signal and noise, but no network name or channel.
    if (iface) {
      station = nl->station(ifindex);
      noise = nl->surveyNoise(ifindex);
    }
  }
  std::optional<ProcWireless> proc;
  if (std::ifstream in(procWireless); in) {
    std::stringstream text;
    text << in.rdbuf();
    proc = parseProcWireless(text.str(), name);
  }
  return combineWifi(iface, station, noise, proc);
}

}  // namespace app::netmon
