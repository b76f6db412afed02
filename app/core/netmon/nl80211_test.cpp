/*
 * Builds nl80211 answers in memory with libnl and checks what the parsers make of them, so no
 * socket and no wireless hardware are involved. One helper writes the headers and the interface
 * index, and the interface, station and survey builders add their own attributes to its message.
 * The finished message header then goes straight to a parser. Two outcomes are kept apart
 * throughout: an absent result means the message was no answer of that kind, while a present but
 * empty one means it was an answer with nothing known. The last two tests work on plain values,
 * covering the clean-up of network names and the merging of nl80211 figures with those of the
 * wireless file.
 */
#include "core/netmon/nl80211.h"

#include <gtest/gtest.h>
#include <linux/nl80211.h>
#include <netlink/genl/genl.h>
#include <netlink/msg.h>

#include <memory>

#include "core/netmon/wifi_figures.h"
#include "korvanelle/v1/korvanelle.pb.h"

namespace app::netmon {
namespace {

// Answers built with libnl the way the kernel's nl80211 fills them (with
// attributes the parser has to step over).
using Msg = std::unique_ptr<nl_msg, void (*)(nl_msg*)>;

Msg answer(uint8_t cmd) {
  Msg m(nlmsg_alloc(), nlmsg_free);
  // The header length of 0 means no family-specific header, so the attributes begin right behind
  // the generic-netlink header. The family id becomes the netlink message type, and cmd is what
  // tells one kind of answer from another.
  genlmsg_put(m.get(), 0, 7, 0x1c /* nl80211's family id on a typical kernel */, 0, 0, cmd, 1);
  nla_put_u32(m.get(), NL80211_ATTR_IFINDEX, 3);
  return m;
}

// A null ssid or an absent freq leaves its attributes out altogether instead of writing empty
// ones, which is how an interface without an association is modelled.
Msg interfaceAnswer(const std::string* ssid, std::optional<uint32_t> freq) {
  Msg m = answer(NL80211_CMD_NEW_INTERFACE);
  nla_put_string(m.get(), NL80211_ATTR_IFNAME, "wlan0");
  nla_put_u32(m.get(), NL80211_ATTR_IFTYPE, NL80211_IFTYPE_STATION);
  nla_put_u32(m.get(), NL80211_ATTR_WIPHY, 0);
  nla_put_u64(m.get(), NL80211_ATTR_WDEV, 1);
  const uint8_t mac[6] = {2, 0, 0, 0, 0, 1};
  nla_put(m.get(), NL80211_ATTR_MAC, sizeof mac, mac);
  if (freq) {
    nla_put_u32(m.get(), NL80211_ATTR_WIPHY_FREQ, *freq);
    nla_put_u32(m.get(), NL80211_ATTR_CHANNEL_WIDTH, NL80211_CHAN_WIDTH_80);
    // For 5180 this writes 5210, so a parser that took the centre frequency for the channel's own
    // would fail the comparison with 5180.
    nla_put_u32(m.get(), NL80211_ATTR_CENTER_FREQ1, *freq + 30);
  }
  // The name goes in as counted bytes without a closing zero, unlike the interface name above.
  // This lets the tests send bytes that are not valid text.
  if (ssid) nla_put(m.get(), NL80211_ATTR_SSID, static_cast<int>(ssid->size()), ssid->data());
  return m;
}

// Both fields count in units of 100 kbit/s, so 540 stands for 54.0 Mbit/s. They are separate
// because the 16-bit one ends at 65535, which is 6553.5 Mbit/s; a faster rate fits only in the
// wide one.
struct Rate {
  std::optional<uint16_t> legacy;
  std::optional<uint32_t> wide;
};

// Nested attributes get their length when they are closed, so each rate has to be ended before the
// station information around it. Closing them in another order would leave wrong lengths in the
// message.
Msg stationAnswer(std::optional<int8_t> signal, std::optional<int8_t> average, Rate tx) {
  Msg m = answer(NL80211_CMD_NEW_STATION);
  const uint8_t ap[6] = {2, 0, 0, 0, 0, 9};
  nla_put(m.get(), NL80211_ATTR_MAC, sizeof ap, ap);
  nlattr* info = nla_nest_start(m.get(), NL80211_ATTR_STA_INFO);
  nla_put_u32(m.get(), NL80211_STA_INFO_INACTIVE_TIME, 120);
  nla_put_u64(m.get(), NL80211_STA_INFO_RX_BYTES64, 123456789);
  // nl80211 carries the signed dBm value in an unsigned byte: -52 travels as 204, and the parser
  // has to turn it back into a signed number.
  if (signal) nla_put_u8(m.get(), NL80211_STA_INFO_SIGNAL, static_cast<uint8_t>(*signal));
  if (average) nla_put_u8(m.get(), NL80211_STA_INFO_SIGNAL_AVG, static_cast<uint8_t>(*average));
  nlattr* rate = nla_nest_start(m.get(), NL80211_STA_INFO_TX_BITRATE);
  if (tx.legacy) nla_put_u16(m.get(), NL80211_RATE_INFO_BITRATE, *tx.legacy);
  if (tx.wide) nla_put_u32(m.get(), NL80211_RATE_INFO_BITRATE32, *tx.wide);
  nla_put_u8(m.get(), NL80211_RATE_INFO_VHT_MCS, 9);
  nla_nest_end(m.get(), rate);
  nlattr* rx = nla_nest_start(m.get(), NL80211_STA_INFO_RX_BITRATE);
  nla_put_u32(m.get(), NL80211_RATE_INFO_BITRATE32, 1);  // must not be taken for the tx rate
  nla_nest_end(m.get(), rx);
  nla_nest_end(m.get(), info);
  return m;
}

Msg surveyAnswer(uint32_t freq, std::optional<int8_t> noise, bool inUse) {
  Msg m = answer(NL80211_CMD_NEW_SURVEY_RESULTS);
  nlattr* s = nla_nest_start(m.get(), NL80211_ATTR_SURVEY_INFO);
  nla_put_u32(m.get(), NL80211_SURVEY_INFO_FREQUENCY, freq);
  if (noise) nla_put_u8(m.get(), NL80211_SURVEY_INFO_NOISE, static_cast<uint8_t>(*noise));
  // A flag attribute has no payload and its presence is the value, so "not in use" is expressed by
  // leaving it out.
  if (inUse) nla_put_flag(m.get(), NL80211_SURVEY_INFO_IN_USE);
  nla_put_u64(m.get(), NL80211_SURVEY_INFO_TIME, 5000);
  nla_nest_end(m.get(), s);
  return m;
}

TEST(Nl80211Parse, InterfaceAnswer) {
  std::string home = "Home";
  // The temporary message lives until the end of the whole expression, so the header pointer stays
  // valid while the parser reads it. Storing only the header in a variable would leave it
  // dangling.
  EXPECT_EQ(parseInterface(nlmsg_hdr(interfaceAnswer(&home, 5180).get())),
            (InterfaceAnswer{"Home", 5180}));
  // Not associated: neither name nor frequency.
  EXPECT_EQ(parseInterface(nlmsg_hdr(interfaceAnswer(nullptr, std::nullopt).get())),
            InterfaceAnswer{});
}

TEST(Nl80211Parse, ANetworkNameThatIsNotUtf8StillReachesTheService) {
  std::string raw("Caf\xE9\xFF", 5);  // Latin-1 bytes, as some access points send
  auto parsed = parseInterface(nlmsg_hdr(interfaceAnswer(&raw, 2437).get()));
  // Stops the test here when there is no name, because the lines below dereference it.
  ASSERT_TRUE(parsed && parsed->ssid);
  // Each of the two bad bytes becomes its own U+FFFD, which is three bytes in UTF-8, so the five
  // bytes of the input turn into nine.
  EXPECT_EQ(*parsed->ssid, "Caf\xEF\xBF\xBD\xEF\xBF\xBD");
  // The service decodes text fields strictly: the raw bytes would cost the
  // whole request.
  auto roundTrips = [](const std::string& name) {
    korvanelle::v1::NetworkContext sent, got;
    sent.set_name(name);
    // Reports whether decoding succeeds, not whether the name comes back equal.
    return got.ParseFromString(sent.SerializeAsString());
  };
  EXPECT_TRUE(roundTrips(*parsed->ssid));
  EXPECT_FALSE(roundTrips(raw));
}

TEST(Nl80211Parse, StationAnswer) {
  struct Case {
    const char* what;
    Msg msg;
    StationAnswer want;
  };
  // Empty braces leave the attribute out of the message. The first row sends 8667 in both widths
  // and expects 866.7; the second sends 72058, too large for 16 bits, and expects 7205.8. The
  // average signal counts only when the last signal is missing, so -52 wins over -54, while -66 is
  // used when it stands alone.
  Case cases[] = {
      {"signal and 32-bit rate", stationAnswer(-52, -54, {8667, 8667}), {-52, 866.7}},
      {"rate above 6.5 Gbit/s only in 32 bits", stationAnswer(-40, {}, {{}, 72058}),
       {-40, 7205.8}},
      {"legacy 16-bit rate", stationAnswer(-77, {}, {540, {}}), {-77, 54.0}},
      {"average signal when no last signal", stationAnswer({}, -66, {}), {-66, std::nullopt}},
      {"nothing measured yet", stationAnswer({}, {}, {}), {}},
  };
  for (auto& c : cases) EXPECT_EQ(parseStation(nlmsg_hdr(c.msg.get())), c.want) << c.what;

  Msg bare = answer(NL80211_CMD_NEW_STATION);  // no station information at all
  // A station message without figures is still an answer, so the result is present and empty, not
  // absent.
  EXPECT_EQ(parseStation(nlmsg_hdr(bare.get())), StationAnswer{});
}

// A survey yields one message per channel, so the in-use flag decides whose noise counts. A
// channel in use without a noise figure gives an absent result, not 0.
TEST(Nl80211Parse, SurveyNoiseOnlyFromTheChannelInUse) {
  EXPECT_EQ(parseSurveyNoise(nlmsg_hdr(surveyAnswer(5180, -95, true).get())), -95);
  EXPECT_EQ(parseSurveyNoise(nlmsg_hdr(surveyAnswer(5200, -97, false).get())), std::nullopt);
  EXPECT_EQ(parseSurveyNoise(nlmsg_hdr(surveyAnswer(5180, std::nullopt, true).get())),
            std::nullopt);
}

TEST(Nl80211Parse, OtherMessagesAreNotAnswers) {
  std::string home = "Home";
  Msg iface = interfaceAnswer(&home, 5180);
  Msg station = stationAnswer(-50, {}, {});
  // These messages share one family id and all carry an interface index, so the parsers can tell
  // them apart only by the command.
  EXPECT_EQ(parseStation(nlmsg_hdr(iface.get())), std::nullopt);
  EXPECT_EQ(parseSurveyNoise(nlmsg_hdr(station.get())), std::nullopt);
  EXPECT_EQ(parseInterface(nlmsg_hdr(station.get())), std::nullopt);
  // A message too short to hold the generic-netlink header.
  Msg bare(nlmsg_alloc_simple(0x1c, 0), nlmsg_free);
  EXPECT_EQ(parseInterface(nlmsg_hdr(bare.get())), std::nullopt);
  EXPECT_EQ(parseInterface(nullptr), std::nullopt);
}

TEST(SsidText, KeepsUtf8AndReplacesTheRest) {
  struct Case {
    std::string in, out;
  };
  // One replacement character stands for one rejected byte, not for one broken sequence: the three
  // surrogate bytes give three replacements, and the "x" behind them survives. Valid text passes
  // unchanged, including an embedded zero, which needs the explicit length to get into the string
  // at all.
  const Case cases[] = {
      {"Home", "Home"},
      {"Caf\xC3\xA9 \xF0\x9F\x93\xB6", "Caf\xC3\xA9 \xF0\x9F\x93\xB6"},  // é and an emoji
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      {"\xFF", "\xEF\xBF\xBD"},
      {"\xC3", "\xEF\xBF\xBD"},                          // cut-off sequence at the end
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},          // overlong "/"
      {"\xED\xA0\x80x", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDx"},  // surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(ssidText(c.in), c.out);
}

TEST(CombineWifi, NlAnswersWithTheFileAsFallback) {
  InterfaceAnswer iface{"Home", 5180};
  StationAnswer station{-58, 585.0};
  ProcWireless proc{-60, -93};
  struct Case {
    const char* what;
    std::optional<InterfaceAnswer> iface;
    std::optional<StationAnswer> station;
    std::optional<int> noise;
    std::optional<ProcWireless> proc;
    std::optional<WifiFigures> want;
  };
  // Channel 36 follows from the frequency: (5180 - 5000) / 5. The file fills single gaps, so in
  // the second row signal and noise come from it while the rate of 6.0 stays from nl80211. An
  // empty interface answer still gives present figures; the result is absent only in the last row,
  // where neither source knows the interface.
  const Case cases[] = {
      {"everything from nl80211", iface, station, -95, proc, WifiFigures{"Home", -58, -95, 36, 585.0}},
      {"file fills signal and noise", iface, StationAnswer{std::nullopt, 6.0}, std::nullopt, proc,
       WifiFigures{"Home", -60, -93, 36, 6.0}},
      {"no station (not associated)", InterfaceAnswer{}, std::nullopt, std::nullopt, std::nullopt,
       WifiFigures{}},
      {"only the file knows the interface", std::nullopt, std::nullopt, std::nullopt, proc,
       WifiFigures{std::nullopt, -60, -93, 0, 0}},
      {"nobody knows the interface", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
       std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(combineWifi(c.iface, c.station, c.noise, c.proc), c.want) << c.what;
  }
}

}  // namespace
}  // namespace app::netmon
