/*
 * Checks the header by building statuses and comparing the resulting look field by field. The
 * tests fall into two groups: live statuses, where title, pills and badge follow the measured
 * state, and statuses that are not live, where the same figures must leave no trace. The status()
 * helper makes a live snapshot, and the second group starts from it or from Status::initial() and
 * changes the one field that takes the standing away from live.
 */
#include <gtest/gtest.h>

#include "core/present/shell/status_header.h"

#include "core/present/shell/standing.h"

namespace app::present::shell {
namespace {

using State = ConnectionState;
using Net = NetworkStateKind;
using Tag = Verdict::CulpritTag;

// Leaves the source and the measure block at Status's own defaults, which have to count as live:
// the first table asserts exactly that for its rows. The verdict text is the same for each state,
// even healthy, so a test can tell whether the header passes it through or replaces it.
Status status(State state, Net net = Net::healthy, bool paused = false, int64_t lossRun = 0,
              Tag culprit = Tag::inconclusive) {
  Status s;
  s.state = state;
  s.netState = net;
  s.monitoringPaused = paused;
  s.currentLossRun = lossRun;
  s.verdict = Verdict{"Your router stopped answering.", culprit};
  return s;
}

TEST(StatusHeader, TitlePillsAndBadgeByStateAndPause) {
  // `culprit` serves two checks: the label culpritLabel() must return, and, by being empty or not,
  // whether the look has a culprit pill at all.
  struct Row {
    Status in;
    std::string_view title;
    bool lossPill;
    std::optional<std::string_view> culprit;
    std::string_view badge;
    bool glow;
  };
  // The display state comes from the state and the network state together. A healthy state with a
  // recovering network reads "Minor slowdown", and with a network that is down it becomes an
  // incident with the red badge's symbol. The recovering row also holds the loss pill's lower
  // limit: a run of 1 shows it, a run of 0 does not.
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
      {status(State::incident, Net::healthy, false, 3, Tag::ispOrUpstream), "ISP or upstream issue",
       true, "ISP / upstream", "exclamationmark", true},
      // The network state alone can make an incident.
      {status(State::healthy, Net::down, false, 0, Tag::remoteService), "Remote service issue",
       false, "remote service", "exclamationmark", true},
  };
  for (const Row& r : rows) {
    // Titles repeat between rows, so the loss run is added to help tell which row failed.
    SCOPED_TRACE(std::string(r.title) + " lossRun " + std::to_string(r.in.currentLossRun));
    StatusHeaderLook look = statusHeaderLook(r.in);
    EXPECT_EQ(look.title, r.title);
    EXPECT_EQ(look.lossPill.has_value(), r.lossPill);
    EXPECT_EQ(culpritLabel(r.in), r.culprit);
    EXPECT_EQ(look.culpritPill.has_value(), r.culprit.has_value());
    // Guards the table itself: a row that stopped being live would take the early return in
    // statusHeaderLook and no longer test the state rules.
    EXPECT_EQ(standing(r.in), Standing::live);
    if (look.culpritPill) {
      EXPECT_EQ(look.culpritPill->text, *r.culprit);
    }
    EXPECT_EQ(look.badgeSymbol, r.badge);
    EXPECT_EQ(look.glowActive, r.glow);
    // While live, the service's own sentence is shown unchanged, whatever the title says.
    EXPECT_EQ(look.verdict, "Your router stopped answering.");
  }
}

// Uses a degraded status because a healthy one yields no label for any tag. The last two tags
// share one label, so the header does not tell them apart.
TEST(StatusHeader, CulpritLabelsForEveryTag) {
  const std::pair<Tag, std::string_view> rows[] = {
      {Tag::local, "local network"},          {Tag::ispOrUpstream, "ISP / upstream"},
      {Tag::remoteService, "remote service"}, {Tag::dns, "DNS"},
      {Tag::inconclusive, "source unclear"},  {Tag::legacyOutside, "source unclear"},
  };
  for (auto [tag, label] : rows)
    EXPECT_EQ(culpritLabel(status(State::degraded, Net::healthy, false, 0, tag)), label);
}

TEST(StatusHeader, BadgeAndPillColoursOnlyTurnRedInAnIncident) {
  // Despite the variable's name this is a degraded status with two lost probes in a row. It shows
  // that neither the slowdown nor the loss turns the badge red; the loss pill has its own softer
  // red text on a 0.14 tint.
  StatusHeaderLook healthy = statusHeaderLook(status(State::degraded, Net::healthy, false, 2));
  EXPECT_EQ(healthy.badgeFill, (Paint{Token::greenTint, 1}));
  EXPECT_EQ(healthy.badgeSymbolColor, Token::green);
  EXPECT_EQ(healthy.glowColor, Token::green);
  EXPECT_EQ(healthy.lossPill, (HeaderPill{"losing packets", Token::redSoft, redTint(0.14)}));
  // The pill exists here because the state is degraded and status() defaults to the inconclusive
  // tag, which gives "source unclear". With a healthy state the optional would be empty and must
  // not be dereferenced.
  EXPECT_EQ(healthy.culpritPill->textColor, Token::textTertiary);
  EXPECT_EQ(healthy.culpritPill->background, (Paint{Token::fill10, 1}));

  StatusHeaderLook incident = statusHeaderLook(status(State::incident));
  EXPECT_EQ(incident.badgeFill, redTint(0.16));
  EXPECT_EQ(incident.badgeSymbolColor, Token::red);
  EXPECT_EQ(incident.glowColor, Token::red);
}

// Whatever the last figures said, a status that was not measured is shown
// as what it is: grey, still, without pills, with the reason.
TEST(StatusHeader, NothingMeasuredIsNeverShownAsHealthyOrTroubled) {
  struct Row {
    const char* name;
    Status in;
    Standing standing;
    std::string_view title;
    std::string_view verdict;
    std::string_view badge;
  };
  // Takes the status by value, so each row changes its own copy. The change is a plain function
  // pointer, which accepts only lambdas without captures.
  auto from = [](Status s, void (*change)(Status&)) {
    change(s);
    return s;
  };
  // Several rows carry figures that would give a red badge or pills if they were live, such as an
  // incident with 75 lost probes. The rows also fix the precedence: connecting wins over an
  // incident, and a pause wins over a refused ICMP socket.
  const Row rows[] = {
      {"before the first status", Status::initial(), Standing::connecting, "Connecting…",
       "Waiting for the monitoring service.", "ellipsis"},
      {"link lost in an incident",
       from(status(State::incident, Net::down, false, 9, Tag::local),
            [](Status& s) { s.source = StatusSource::connecting; }),
       Standing::connecting, "Connecting…", "Waiting for the monitoring service.", "ellipsis"},
      {"service missing",
       from(Status::initial(),
            [](Status& s) {
              s.source = StatusSource::serviceDown;
              // A reason without a bracketed tag is expected to appear word for word as the
              // verdict line.
              s.sourceReason = "zr-daemon was not found next to Korvanelle";
            }),
       Standing::serviceDown, "Service not running", "zr-daemon was not found next to Korvanelle",
       "xmark"},
      {"service exited: its last line without its tag",
       from(status(State::healthy),
            [](Status& s) {
              s.source = StatusSource::serviceDown;
              // Here the leading "[zr-daemon] " must be gone from the verdict line, which then
              // starts at "fatal:". The rest, with its further colons, stays whole.
              s.sourceReason = "[zr-daemon] fatal: cannot open database: disk I/O error";
            }),
       Standing::serviceDown, "Service not running", "fatal: cannot open database: disk I/O error",
       "xmark"},
      {"service exited without a line",
       from(Status::initial(), [](Status& s) { s.source = StatusSource::serviceDown; }),
       Standing::serviceDown, "Service not running", "zr-daemon stopped.", "xmark"},
      {"ICMP refused, the service still calling it an incident",
       from(status(State::incident, Net::down, false, 75, Tag::local),
            [](Status& s) { s.measureBlock = MeasureBlock::icmpNotPermitted; }),
       Standing::cannotMeasure, "Can't measure — ICMP is not permitted",
       "Fix: sudo sysctl -w net.ipv4.ping_group_range=\"0 2147483647\"", "exclamationmark"},
      {"a reason this build does not know",
       from(status(State::healthy), [](Status& s) { s.measureBlock = MeasureBlock::other; }),
       Standing::cannotMeasure, "Can't measure", "zr-daemon cannot send probes. See Logs → Service.",
       "exclamationmark"},
      {"paused while healthy", status(State::healthy, Net::healthy, true, 9), Standing::paused,
       "Recording paused", "Nothing is measured until you resume.", "pause"},
      {"paused in an incident", status(State::incident, Net::healthy, true, 9, Tag::legacyOutside),
       Standing::paused, "Recording paused", "Nothing is measured until you resume.", "pause"},
      {"paused and blocked: the pause answers the user",
       from(status(State::healthy, Net::healthy, true),
            [](Status& s) { s.measureBlock = MeasureBlock::icmpNotPermitted; }),
       Standing::paused, "Recording paused", "Nothing is measured until you resume.", "pause"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(standing(r.in), r.standing);
    StatusHeaderLook look = statusHeaderLook(r.in);
    EXPECT_EQ(look.title, r.title);
    EXPECT_EQ(look.verdict, r.verdict);
    EXPECT_EQ(look.badgeSymbol, r.badge);
    // A service that cannot measure shares the "exclamationmark" symbol with a live incident, so
    // the grey fill and neutral symbol colour are what set the two apart.
    EXPECT_EQ(look.badgeFill, (Paint{Token::fill10, 1}));
    EXPECT_EQ(look.badgeSymbolColor, Token::neutral);
    EXPECT_FALSE(look.glowActive);
    // Must hold even for the rows with a loss run of 9 or 75, for which losingPackets() alone can
    // still return true.
    EXPECT_FALSE(look.lossPill);
    EXPECT_FALSE(look.culpritPill);
  }
}

}  // namespace
}  // namespace app::present::shell
