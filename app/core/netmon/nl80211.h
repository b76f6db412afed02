// The Wi-Fi figures the kernel's nl80211 interface gives, through
// libnl-genl-3: the interface query (network name, frequency), the station
// query (signal, transmit rate) and the survey (noise of the channel in
// use). The parse functions read one answer message each, as the kernel
// builds it; Nl80211 asks the running kernel.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct nlmsghdr;
struct nl_sock;

namespace app::netmon {

struct InterfaceAnswer {
  std::optional<std::string> ssid;  // absent while not associated
  std::optional<int> frequencyMhz;
  bool operator==(const InterfaceAnswer&) const = default;
};

struct StationAnswer {
  std::optional<int> signalDbm;
  std::optional<double> txRateMbps;  // the kernel counts in 100 kbit/s
  bool operator==(const StationAnswer&) const = default;
};

// An NL80211_CMD_NEW_INTERFACE message; absent for anything else.
std::optional<InterfaceAnswer> parseInterface(const nlmsghdr* msg);
// An NL80211_CMD_NEW_STATION message; absent for anything else.
std::optional<StationAnswer> parseStation(const nlmsghdr* msg);
// An NL80211_CMD_NEW_SURVEY_RESULTS message: the noise of the entry marked
// in use; absent for entries not in use or without noise.
std::optional<int> parseSurveyNoise(const nlmsghdr* msg);

// A network name is bytes; what is not UTF-8 in it becomes U+FFFD (as in
// the service's standard-error lines), so the name can travel in a
// protobuf text field (which must be UTF-8).
std::string ssidText(std::string_view bytes);

class Nl80211 {
 public:
  // Absent when the kernel has no nl80211 (no Wi-Fi stack) or the socket
  // cannot be opened.
  static std::unique_ptr<Nl80211> open();
  ~Nl80211();
  Nl80211(const Nl80211&) = delete;
  Nl80211& operator=(const Nl80211&) = delete;

  // Each query waits at most one second; absent on any failure.
  std::optional<InterfaceAnswer> interface(int ifindex);
  std::optional<StationAnswer> station(int ifindex);
  std::optional<int> surveyNoise(int ifindex);

 private:
  Nl80211(nl_sock* sock, int family) : sock_(sock), family_(family) {}
  bool request(int command, int ifindex, bool dump,
               const std::function<void(const nlmsghdr*)>& each);

  nl_sock* sock_;
  int family_;
};

}  // namespace app::netmon
