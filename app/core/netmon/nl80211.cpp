/*
 * Asks the kernel's nl80211 family about one interface and turns the answers into optional
 * figures. Each query builds a message, runs it through the shared exchange and gives every answer
 * to a parser, which rejects messages of another command. The first parsed result is kept, and it
 * is returned only if the whole exchange succeeded.
 */
#include "core/netmon/nl80211.h"

#include <linux/nl80211.h>
#include <netlink/genl/ctrl.h>
#include <netlink/genl/genl.h>
#include <netlink/msg.h>
#include <netlink/socket.h>

#include "core/netmon/netlink_exchange.h"
#include "core/supervisor/line_splitter.h"

namespace app::netmon {

namespace {

// The generic-netlink attributes of `msg` when it carries `command`.
bool attributes(const nlmsghdr* msg, uint8_t command, nlattr** tb) {
  // Header and length are checked before the payload is read as a generic-netlink header. The
  // const_cast only satisfies libnl's signature; the message is just read.
  if (msg == nullptr || !genlmsg_valid_hdr(const_cast<nlmsghdr*>(msg), 0)) return false;
  auto* gnlh = static_cast<genlmsghdr*>(nlmsg_data(msg));
  if (gnlh->cmd != command) return false;
  return nla_parse(tb, NL80211_ATTR_MAX, genlmsg_attrdata(gnlh, 0), genlmsg_attrlen(gnlh, 0),
                   nullptr) == 0;
}

std::optional<uint32_t> u32(nlattr* a) {
  // The attributes are parsed without a policy, so their lengths have not been checked and a short
  // one must be refused here.
  if (a == nullptr || nla_len(a) < 4) return std::nullopt;
  return nla_get_u32(a);
}

// Signal and noise travel as u8 holding a signed dBm value.
std::optional<int> s8(nlattr* a) {
  if (a == nullptr || nla_len(a) < 1) return std::nullopt;
  // The byte 195 becomes 195 - 256 = -61 dBm.
  return static_cast<int8_t>(nla_get_u8(a));
}

}  // namespace

std::optional<InterfaceAnswer> parseInterface(const nlmsghdr* msg) {
  // One slot more than the highest attribute number, because the parser uses that number itself as
  // an index.
  nlattr* tb[NL80211_ATTR_MAX + 1] = {};
  if (!attributes(msg, NL80211_CMD_NEW_INTERFACE, tb)) return std::nullopt;
  InterfaceAnswer a;
  if (nlattr* s = tb[NL80211_ATTR_SSID]) {
    // The name is bounded by the attribute's length; it is not zero-terminated and may contain any
    // byte.
    a.ssid = ssidText({static_cast<const char*>(nla_data(s)), static_cast<size_t>(nla_len(s))});
  }
  if (auto f = u32(tb[NL80211_ATTR_WIPHY_FREQ])) a.frequencyMhz = static_cast<int>(*f);
  return a;
}

std::optional<StationAnswer> parseStation(const nlmsghdr* msg) {
  nlattr* tb[NL80211_ATTR_MAX + 1] = {};
  if (!attributes(msg, NL80211_CMD_NEW_STATION, tb)) return std::nullopt;
  StationAnswer a;
  nlattr* sinfo[NL80211_STA_INFO_MAX + 1] = {};
  if (tb[NL80211_ATTR_STA_INFO] == nullptr ||
      nla_parse_nested(sinfo, NL80211_STA_INFO_MAX, tb[NL80211_ATTR_STA_INFO], nullptr) != 0) {
    // Still a station answer, only without figures, unlike the absent result for a foreign
    // message.
    return a;
  }
  a.signalDbm = s8(sinfo[NL80211_STA_INFO_SIGNAL]);
  // The average stands in only when the latest signal is missing.
  if (!a.signalDbm) a.signalDbm = s8(sinfo[NL80211_STA_INFO_SIGNAL_AVG]);
  nlattr* rate[NL80211_RATE_INFO_MAX + 1] = {};
  if (sinfo[NL80211_STA_INFO_TX_BITRATE] != nullptr &&
      nla_parse_nested(rate, NL80211_RATE_INFO_MAX, sinfo[NL80211_STA_INFO_TX_BITRATE], nullptr) ==
          0) {
    // The 32-bit rate comes first because 16 bits end at 6553.5 Mbit/s. In either form 4333 units
    // give 433.3, and dividing by 10.0 keeps the fraction.
    std::optional<uint32_t> units = u32(rate[NL80211_RATE_INFO_BITRATE32]);
    if (!units && rate[NL80211_RATE_INFO_BITRATE] != nullptr &&
        nla_len(rate[NL80211_RATE_INFO_BITRATE]) >= 2) {
      units = nla_get_u16(rate[NL80211_RATE_INFO_BITRATE]);
    }
    if (units) a.txRateMbps = *units / 10.0;
  }
  return a;
}

std::optional<int> parseSurveyNoise(const nlmsghdr* msg) {
  nlattr* tb[NL80211_ATTR_MAX + 1] = {};
  if (!attributes(msg, NL80211_CMD_NEW_SURVEY_RESULTS, tb)) return std::nullopt;
  nlattr* survey[NL80211_SURVEY_INFO_MAX + 1] = {};
  if (tb[NL80211_ATTR_SURVEY_INFO] == nullptr ||
      nla_parse_nested(survey, NL80211_SURVEY_INFO_MAX, tb[NL80211_ATTR_SURVEY_INFO], nullptr) !=
          0) {
    return std::nullopt;
  }
  // A flag without a value: its presence alone marks the channel in use.
  if (survey[NL80211_SURVEY_INFO_IN_USE] == nullptr) return std::nullopt;
  return s8(survey[NL80211_SURVEY_INFO_NOISE]);
}

std::string ssidText(std::string_view bytes) { return supervisor::decodeUtf8Lossy(bytes); }

std::unique_ptr<Nl80211> Nl80211::open() {
  nl_sock* sock = openNetlink(NETLINK_GENERIC);
  if (sock == nullptr) return nullptr;
  // The kernel assigns the family number at run time, so it has to be looked up by name. On
  // failure no object owns the socket yet, hence the explicit free.
  int family = genl_ctrl_resolve(sock, "nl80211");
  if (family < 0) {
    nl_socket_free(sock);
    return nullptr;
  }
  return std::unique_ptr<Nl80211>(new Nl80211(sock, family));
}

Nl80211::~Nl80211() { nl_socket_free(sock_); }

bool Nl80211::request(int command, int ifindex, bool dump,
                      const std::function<void(const nlmsghdr*)>& each) {
  nl_msg* msg = nlmsg_alloc();
  if (msg == nullptr) return false;
  // The chain stops at the first step that fails, so a half-built message is never sent. The
  // message is freed below in every case, since exchange does not take it over.
  bool ok = genlmsg_put(msg, NL_AUTO_PORT, NL_AUTO_SEQ, family_, 0, dump ? NLM_F_DUMP : 0,
                        static_cast<uint8_t>(command), 0) != nullptr &&
            nla_put_u32(msg, NL80211_ATTR_IFINDEX, static_cast<uint32_t>(ifindex)) == 0 &&
            exchange(sock_, msg, each);
  nlmsg_free(msg);
  return ok;
}

std::optional<InterfaceAnswer> Nl80211::interface(int ifindex) {
  std::optional<InterfaceAnswer> out;
  bool ok = request(NL80211_CMD_GET_INTERFACE, ifindex, false, [&](const nlmsghdr* m) {
    if (!out) out = parseInterface(m);
  });
  // An answer parsed before an error or time-out is dropped as well.
  return ok ? out : std::nullopt;
}

std::optional<StationAnswer> Nl80211::station(int ifindex) {
  // A client has one station, its access point.
  std::optional<StationAnswer> out;
  // A dump, since the request names an interface but no station address.
  bool ok = request(NL80211_CMD_GET_STATION, ifindex, true, [&](const nlmsghdr* m) {
    if (!out) out = parseStation(m);
  });
  return ok ? out : std::nullopt;
}

std::optional<int> Nl80211::surveyNoise(int ifindex) {
  std::optional<int> out;
  bool ok = request(NL80211_CMD_GET_SURVEY, ifindex, true, [&](const nlmsghdr* m) {
    // Entries for channels not in use parse to nothing, so the search goes on until one yields a
    // noise level.
    if (!out) out = parseSurveyNoise(m);
  });
  return ok ? out : std::nullopt;
}

}  // namespace app::netmon
