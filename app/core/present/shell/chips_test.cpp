/*
 * Checks both chips as whole looks built from plain inputs. The signal bands are tested through
 * networkChipLook rather than signalBand, so the label, colour and dBm text are proved to come out
 * together. The other tables cover which symbol and name each kind of network gets, when the
 * signal is left out, and how the controls chip treats none, some and all answering.
 */
#include <gtest/gtest.h>

#include "core/present/shell/chips.h"

namespace app::present::shell {
namespace {

using Kind = NetworkContextInfo::Kind;

TEST(NetworkChip, SignalBandsAtTheirEdges) {
  struct Row {
    int64_t rssi;
    std::string_view label;
    Token color;
  };
  // The pairs -71/-70 and -61/-60 straddle the two limits, so moving either limit by one, or
  // making a comparison inclusive, breaks a row.
  const Row rows[] = {
      {-90, "Weak signal", Token::redSoft},   {-71, "Weak signal", Token::redSoft},
      {-70, "Fair signal", Token::amber},     {-65, "Fair signal", Token::amber},
      {-61, "Fair signal", Token::amber},     {-60, "Strong signal", Token::green},
      {-30, "Strong signal", Token::green},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.rssi);
    NetworkChipLook look = networkChipLook(NetworkContextInfo{Kind::wifi, "Home", false, r.rssi});
    // Has to be an ASSERT: the next lines dereference the optional, which must not happen when it
    // is empty.
    ASSERT_TRUE(look.signal.has_value());
    EXPECT_EQ(look.signal->label, r.label);
    EXPECT_EQ(look.signal->labelColor, r.color);
    EXPECT_EQ(look.signal->dbm, std::to_string(r.rssi) + " dBm");
  }
  // A literal, because the loop builds its expected text the same way the code does and could not
  // show a wrong minus sign or unit.
  EXPECT_EQ(networkChipLook(NetworkContextInfo{Kind::wifi, "Home", false, -65}).signal->dbm,
            "-65 dBm");
}

TEST(NetworkChip, SymbolNameAndWhenTheSignalShows) {
  struct Row {
    NetworkContextInfo in;
    std::string_view symbol;
    std::string_view name;
    bool signal;
  };
  // The ethernet row and the tunnel row carry -50 on purpose: a plausible reading must still show
  // no signal unless the kind is Wi-Fi. Where a name is joined with "+ VPN" it is expected inside
  // U+2068 and U+2069, which keep its text direction apart from the suffix.
  const Row rows[] = {
      {{Kind::wifi, "Home", false, -50}, "wifi", "Home", true},
      {{Kind::wifi, "", false, 0}, "wifi", "Wi-Fi", false},   // no reading
      {{Kind::wifi, "", false, 3}, "wifi", "Wi-Fi", false},   // 0 or above: none
      {{Kind::wifi, "Cafe", true, -80}, "wifi", "\u2068Cafe\u2069 + VPN", true},  // VPN keeps Wi-Fi
      {{Kind::ethernet, "", false, -50}, "cable.connector", "Ethernet", false},
      {{Kind::other, "utun3", true, -50}, "lock.shield", "\u2068utun3\u2069 + VPN", false},
      {{Kind::other, "", false, 0}, "network", "Other", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    NetworkChipLook look = networkChipLook(r.in);
    EXPECT_EQ(look.symbol, r.symbol);
    EXPECT_EQ(look.name, r.name);
    EXPECT_EQ(look.signal.has_value(), r.signal);
  }
}

TEST(InternetControlsChip, SymbolColourAndCount) {
  struct Row {
    int64_t up, total;
    std::string_view symbol;
    Token color;
    std::string_view count;
  };
  // The last two rows separate the rules: both are red because up is 0, but only 0 of 0 has equal
  // counts and so the checkmark.
  const Row rows[] = {
      {2, 2, "checkmark.circle", Token::textTertiary, "2/2 reachable"},
      {1, 2, "point.3.connected.trianglepath.dotted", Token::textTertiary, "1/2 reachable"},
      {0, 2, "point.3.connected.trianglepath.dotted", Token::redSoft, "0/2 reachable"},
      // 0 of 0 counts as all reachable, yet nothing answers: red.
      {0, 0, "checkmark.circle", Token::redSoft, "0/0 reachable"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.count);
    ControlsChipLook look = controlsChipLook(r.up, r.total);
    EXPECT_EQ(look.symbol, r.symbol);
    EXPECT_EQ(look.color, r.color);
    EXPECT_EQ(look.count, r.count);
    EXPECT_EQ(look.title, "Internet controls");
  }
}

}  // namespace
}  // namespace app::present::shell
