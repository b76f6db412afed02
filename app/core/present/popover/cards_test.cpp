// The two cards of the Now panel: the realtime activity card and the
// latest-recap card.
#include <gtest/gtest.h>

#include <cmath>

#include "core/present/popover/activity_card.h"
#include "core/present/popover/recap_card.h"

namespace app::present::popover {
namespace {

using Kind = RealtimeDetection::ActivityKind;
using Confidence = RealtimeDetection::Confidence;

// Inputs built field by field, each call naming what it sets.
struct In {
  ActivityInputs v;
  // The default host is not blank, so pinned() alone is a complete custom target; pass an empty or
  // blank host to get one with nothing to measure.
  In& pinned(std::string label = {}, std::string host = "203.0.113.9") {
    v.customTargetEnabled = true;
    v.customTargetLabel = std::move(label);
    v.customTargetHost = std::move(host);
    return *this;
  }
  In& app(std::string name, std::optional<Kind> kind) {
    v.detectedAppName = std::move(name);
    v.detectedAppKind = kind;
    return *this;
  }
  In& confidence(Confidence c) {
    v.detectedAppConfidence = c;
    return *this;
  }
  In& transport(std::string t) {
    v.detectedAppTransport = std::move(t);
    return *this;
  }
  // Writes both fields, so leaving out the latency clears one set earlier in the chain.
  In& probe(EndpointProbeState s, std::optional<double> latency = {}) {
    v.serverProbeState = s;
    v.serverLatencyMs = latency;
    return *this;
  }
  In& canPin() {
    v.canPinDetectedEndpoint = true;
    return *this;
  }
  // Lets a chain stand wherever ActivityInputs is wanted. It returns a copy, so the result
  // outlives the temporary In that the setters return references to.
  operator ActivityInputs() const { return v; }
};

TEST(ActivityCard, ProbeTextsAndDotColours) {
  struct Row {
    EndpointProbeState state;
    bool confirmed;
    std::optional<double> latency;
    ProbePresentation want;
  };
  using P = EndpointProbeState;
  // The latencies given with validating and unavailable show that a figure is used for reachable
  // alone. There 41.7 is cut to 41, not rounded to 42, and NaN gives the text without a figure.
  // The confirmed flag changes the text only between the two none rows.
  const Row rows[] = {
      {P::none, false, {}, {"Confirming live endpoint\u2026", Token::textTertiary}},
      {P::none, true, {}, {"Waiting for engine validation\u2026", Token::amber}},
      {P::validating, false, 12.0, {"Validating app path\u2026", Token::amber}},
      {P::reachable, true, {}, {"App path is measurable", Token::green}},
      {P::reachable, true, 41.7, {"App path \u00b7 41 ms", Token::green}},
      {P::reachable, true, 42.0, {"App path \u00b7 42 ms", Token::green}},
      {P::reachable, true, std::nan(""), {"App path is measurable", Token::green}},
      {P::unavailable, true, 30.0,
       {"Direct probes blocked \u2014 network monitoring continues", Token::textTertiary}},
  };
  for (const Row& r : rows) {
    // In has no setter for the confirmed flag, so it is set on the converted copy.
    ActivityInputs in = In().probe(r.state, r.latency);
    in.detectedEndpointConfirmed = r.confirmed;
    EXPECT_EQ(probePresentation(in), r.want) << r.want.text;
  }
  // Exactly the characters the card shows: one "…", a middle dot between
  // two blanks, an em dash.
  EXPECT_EQ(probePresentation(In().probe(P::validating)).text, "Validating app path\xE2\x80\xA6");
  EXPECT_EQ(probePresentation(In().probe(P::reachable, 41.7)).text, "App path \xC2\xB7 41 ms");
}

// A custom server switched on before its host is typed has nothing to
// measure: the card says what is missing instead of waiting for ever.
TEST(ActivityCard, CustomServerWithoutAHostSaysSo) {
  struct Row {
    ActivityInputs in;
    std::string title;
  };
  // The second row's host of blanks counts as none and keeps the detected Game out of the title.
  // The third keeps its label as title, while the probe line still reports the missing host.
  const Row rows[] = {
      {In().pinned("", "").probe(EndpointProbeState::none), "Custom server"},
      {In().pinned("", "  ").app("Game", Kind::game), "Custom server"},
      {In().pinned("Work VPN", ""), "Work VPN"},
  };
  for (const Row& r : rows) {
    const ActivityCardLook look = activityCardLook(r.in);
    EXPECT_EQ(look.title, r.title);
    EXPECT_EQ(look.probe, (ProbePresentation{std::string(kNoCustomHost), Token::amber}));
    EXPECT_EQ(look.symbol, "pin.fill");
  }
  // With a host, the probe states as ever.
  EXPECT_EQ(probePresentation(In().pinned("", "10.8.0.1")).text, "Confirming live endpoint\u2026");
}

TEST(ActivityCard, TitleSymbolAndDetail) {
  struct Row {
    const char* name;
    ActivityInputs in;
    std::string title;
    std::string_view symbol;
    std::string detail;
  };
  // Pinning fixes the symbol and the detail but not the title, which falls back from label to
  // detected name to Realtime app. The last row has neither kind nor confidence, yet still reads
  // Medium confidence.
  const Row rows[] = {
      {"pinned with a label", In().pinned("EU West").app("Game", Kind::game), "EU West",
       "pin.fill", "Pinned endpoint \u00b7 automatic switching paused"},
      {"pinned without a label, an application detected",
       In().pinned().app("Valorant", Kind::game), "Valorant", "pin.fill",
       "Pinned endpoint \u00b7 automatic switching paused"},
      {"pinned, no names at all", In().pinned(), "Realtime app", "pin.fill",
       "Pinned endpoint \u00b7 automatic switching paused"},
      {"call, medium, no transport", In().app("Zoom", Kind::call).confidence(Confidence::medium),
       "Zoom", "waveform", "Medium confidence"},
      {"confidence unknown reads medium", In().app("Zoom", Kind::call), "Zoom", "waveform",
       "Medium confidence"},
      {"high confidence with transport",
       In().app("GeForce NOW", Kind::cloudGaming).confidence(Confidence::high).transport("UDP 49003"),
       "GeForce NOW", "cloud.fill", "High confidence \u00b7 UDP 49003"},
      {"a label is never markup", In().app("<img src=x>", Kind::game).confidence(Confidence::high),
       "<img src=x>", "gamecontroller.fill", "High confidence"},
      {"nothing detected", In(), "Realtime app", "dot.radiowaves.left.and.right",
       "Medium confidence"},
  };
  for (const Row& r : rows) {
    ActivityCardLook look = activityCardLook(r.in);
    EXPECT_EQ(look.title, r.title) << r.name;
    EXPECT_EQ(look.symbol, r.symbol) << r.name;
    EXPECT_EQ(look.detail, r.detail) << r.name;
  }
}

TEST(ActivityCard, PinButtonFollowsTheModel) {
  EXPECT_TRUE(activityCardLook(In().app("Game", Kind::game).canPin()).showPinButton);
  // Pinning alone does not bring up the button; the flag is copied as given, and here it was left
  // false.
  EXPECT_FALSE(activityCardLook(In().pinned()).showPinButton);
}

// Only the score and the enough-data flag vary; the label and headline are fixed, as the text
// checks below compare against them.
SessionSummary summary(int64_t score, bool enough) {
  SessionSummary s;
  s.id = "s1";
  s.appLabel = "Valorant";
  s.headline = "Stable the whole way.";
  s.score = score;
  s.enoughData = enough;
  s.endTs = 1;
  return s;
}

TEST(RecapCard, ScoreColour) {
  // Scores on either side of each limit: 90 is green and 89 amber, 70 amber and 69 soft red. The
  // last row's 95 would be green, but too little data takes precedence.
  const std::tuple<int64_t, bool, Token> rows[] = {
      {100, true, Token::green}, {90, true, Token::green},   {89, true, Token::amber},
      {70, true, Token::amber}, {69, true, Token::redSoft}, {0, true, Token::redSoft},
      {95, false, Token::textTertiary},
  };
  for (const auto& [score, enough, want] : rows) {
    EXPECT_EQ(scoreColor(summary(score, enough)), want) << score << " " << enough;
  }
}

TEST(RecapCard, RingScoreAndTexts) {
  RecapCardLook look = recapCardLook(summary(75, true));
  EXPECT_DOUBLE_EQ(look.ringFraction, 0.75);
  EXPECT_EQ(look.score, "75");
  // U+2068 and U+2069 isolate the label's text direction, so a right-to-left name cannot reorder
  // the rest of the title.
  EXPECT_EQ(look.title, "Latest \u00b7 \u2068Valorant\u2069");
  EXPECT_EQ(look.headline, "Stable the whole way.");
  EXPECT_EQ(look.color, Token::amber);

  // A high score must not show through: without enough data the ring is empty and a dash replaces
  // the 95.
  RecapCardLook noData = recapCardLook(summary(95, false));
  EXPECT_EQ(noData.ringFraction, 0);
  EXPECT_EQ(noData.score, "\u2014");
  EXPECT_EQ(noData.color, Token::textTertiary);
}

}  // namespace
}  // namespace app::present::popover
