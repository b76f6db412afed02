/*
 * Checks what the status header shows for a given Status: title, badge, glow, pills and colours.
 * The status() helper builds each input, and statusHeaderLook and culpritLabel turn it into values
 * that are compared with table rows or single expectations. Wording and visibility are tested
 * apart from colours, so a palette change touches just the last test.
 */
#include <gtest/gtest.h>

#include "present/shell/status_header.h"

namespace app::present::shell {
namespace {

using State = ConnectionState;
using Net = NetworkStateKind;
using Tag = Verdict::CulpritTag;

// The defaults describe a healthy, running monitor without losses, so a call names just what
// differs. The default culprit is a real tag, which still gets a label once the state is no longer
// healthy.
Status status(State state, Net net = Net::healthy, bool paused = false, int64_t lossRun = 0,
              Tag culprit = Tag::inconclusive) {
  Status s;
  s.state = state;
  s.netState = net;
  s.monitoringPaused = paused;
  s.currentLossRun = lossRun;
  // The sentence is the same for each row, which lets the table loop check that the header passes
  // it on unchanged, even while paused.
  s.verdict = Verdict{"Your router stopped answering.", culprit};
  return s;
}

TEST(StatusHeader, TitlePillsAndBadgeByStateAndPause) {
  struct Row {
    Status in;
    std::string_view title;
    bool lossPill;
    std::optional<std::string_view> culprit;
    std::string_view badge;
    bool glow;
  };
  // The title and badge follow state and netState together: a healthy state with a recovering
  // network reads "Minor slowdown", and with a down network "Network instability". A loss run of 1
  // is enough for the loss pill unless recording is paused.
  const Row rows[] = {
      {status(State::healthy), "Network healthy", false, std::nullopt, "checkmark", true},
      // A culprit named while healthy is not shown.
      {status(State::healthy, Net::healthy, false, 0, Tag::dns), "Network healthy", false,
       std::nullopt, "checkmark", true},
      // Degraded keeps the green badge and shows the culprit.
      {status(State::degraded, Net::healthy, false, 0, Tag::local), "Minor slowdown", false,
       "local network", "checkmark", true},
      {status(State::healthy, Net::recovering, false, 1, Tag::dns), "Minor slowdown", true, "DNS",
       "checkmark", true},
      {status(State::incident, Net::healthy, false, 3, Tag::ispOrUpstream), "Network instability",
       true, "ISP / upstream", "exclamationmark", true},
      // The network state alone can make an incident.
      {status(State::healthy, Net::down, false, 0, Tag::remoteService), "Network instability",
       false, "remote service", "exclamationmark", true},
      // Paused: its own title, no loss pill whatever the run, no glow; the
      // culprit pill still follows the display state.
      {status(State::incident, Net::healthy, true, 9, Tag::legacyOutside), "Recording paused",
       false, "source unclear", "exclamationmark", false},
      {status(State::healthy, Net::healthy, true, 9), "Recording paused", false, std::nullopt,
       "checkmark", false},
  };
  for (const Row& r : rows) {
    // Several rows share a title, so the loss run is added to help tell them apart when one fails.
    SCOPED_TRACE(std::string(r.title) + " lossRun " + std::to_string(r.in.currentLossRun));
    StatusHeaderLook look = statusHeaderLook(r.in);
    EXPECT_EQ(look.title, r.title);
    EXPECT_EQ(look.lossPill.has_value(), r.lossPill);
    // The label function and the pill built in the look are both compared with the same expected
    // value, so they cannot drift apart unnoticed.
    EXPECT_EQ(culpritLabel(r.in), r.culprit);
    EXPECT_EQ(look.culpritPill.has_value(), r.culprit.has_value());
    if (look.culpritPill) {
      EXPECT_EQ(look.culpritPill->text, *r.culprit);
    }
    EXPECT_EQ(look.badgeSymbol, r.badge);
    EXPECT_EQ(look.glowActive, r.glow);
    EXPECT_EQ(look.verdict, "Your router stopped answering.");
  }
}

TEST(StatusHeader, CulpritLabelsForEveryTag) {
  const std::pair<Tag, std::string_view> rows[] = {
      {Tag::local, "local network"},          {Tag::ispOrUpstream, "ISP / upstream"},
      {Tag::remoteService, "remote service"}, {Tag::dns, "DNS"},
      {Tag::inconclusive, "source unclear"},  {Tag::legacyOutside, "source unclear"},
  };
  // Degraded is used because a healthy status would hide the culprit and give no label for the
  // tag.
  for (auto [tag, label] : rows)
    EXPECT_EQ(culpritLabel(status(State::degraded, Net::healthy, false, 0, tag)), label);
}

TEST(StatusHeader, BadgeAndPillColoursOnlyTurnRedInAnIncident) {
  // A run of 2 while degraded shows the split: the loss pill is already red, while the badge and
  // glow stay green.
  StatusHeaderLook healthy = statusHeaderLook(status(State::degraded, Net::healthy, false, 2));
  EXPECT_EQ(healthy.badgeFill, (Paint{Token::greenTint, 1}));
  EXPECT_EQ(healthy.badgeSymbolColor, Token::green);
  EXPECT_EQ(healthy.glowColor, Token::green);
  EXPECT_EQ(healthy.lossPill, (HeaderPill{"losing packets", Token::redSoft, redTint(0.14)}));
  EXPECT_EQ(healthy.culpritPill->textColor, Token::textTertiary);
  EXPECT_EQ(healthy.culpritPill->background, (Paint{Token::fill10, 1}));

  StatusHeaderLook incident = statusHeaderLook(status(State::incident));
  EXPECT_EQ(incident.badgeFill, redTint(0.16));
  EXPECT_EQ(incident.badgeSymbolColor, Token::red);
  EXPECT_EQ(incident.glowColor, Token::red);
}

}  // namespace
}  // namespace app::present::shell
