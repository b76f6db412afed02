/*
 * Drives the manager with a fake clock and a notifier that records posts, and checks which events
 * lead to a notice. A shared rig sets the steady time, sends one event and reports whether the
 * record grew. The state rows and the scripts use a fresh rig per case, because the cooldown times
 * and the announced flag carry over from event to event. Further tests check the content of the
 * notices and that session recaps leave the incident state alone.
 */
#include "core/notify/notification_manager.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/notify/notices.h"
#include "core/testing/fake_clock.h"

namespace app::notify {
namespace {

using namespace std::chrono_literals;

struct RecordingNotifier final : desktop::Notifier {
  std::vector<desktop::Notification> posted;
  void post(const desktop::Notification& n) override { posted.push_back(n); }
};

// The clock and the notifier are declared before the manager because members are initialised in
// declaration order and the manager keeps references to both.
struct Rig {
  app::testing::FakeClock clock;
  RecordingNotifier sink;
  NotificationManager manager{clock, sink};

  // Sends the event at `t` seconds after start; returns whether a notice went out.
  bool at(std::chrono::seconds t, bool started) {
    // The time is absolute, not added to the previous event's, so the events of a case are listed
    // in rising order.
    clock.steady = live::SteadyTime{} + t;
    // Comparing the count before and after tells whether this one event was posted, whatever
    // earlier events left in the record.
    const size_t before = sink.posted.size();
    manager.notify(started, started ? "Your router is dropping packets" : "Back to normal", false);
    return sink.posted.size() > before;
  }
};

TEST(NotificationManager, CooldownsPerKind) {
  EXPECT_EQ(cooldown(AlertKind::incident), 120s);
  EXPECT_EQ(cooldown(AlertKind::recovery), 30s);
}

// Each row of the state machine, reached from a fresh manager by a prefix of
// events, then the row's event.
TEST(NotificationManager, StateMachineRows) {
  struct Event {
    std::chrono::seconds t;
    bool started;
  };
  // The last two rows test the edge of the recovery cooldown. Their prefix announces incidents at
  // 0 s and 120 s and a recovery at 115 s, so a recovery at 145 s comes exactly 30 s after the
  // last one and is shown, while at 144 s only 29 s have passed and it is dropped. Either way the
  // flag ends up false.
  struct Row {
    const char* name;
    std::vector<Event> prefix;
    bool flagBefore;
    Event event;
    bool shown;
    bool flagAfter;
  } rows[] = {
      {"flag false, incident, no earlier notice", {}, false, {0s, true}, true, true},
      {"flag false, incident 120 s after the last incident notice",
       {{0s, true}, {10s, false}}, false, {130s, true}, true, true},
      {"flag true, incident 120 s after the last incident notice",
       {{0s, true}}, true, {120s, true}, true, true},
      {"flag true, incident within 120 s", {{0s, true}}, true, {119s, true}, false, true},
      {"flag false, incident within 120 s",
       {{0s, true}, {10s, false}}, false, {60s, true}, false, false},
      {"flag false, recovery (nothing announced)", {}, false, {5s, false}, false, false},
      {"flag false, recovery after an announced recovery",
       {{0s, true}, {10s, false}}, false, {200s, false}, false, false},
      {"flag true, recovery, no recovery notice before", {{0s, true}}, true, {10s, false}, true, false},
      {"flag true, recovery 30 s after the last recovery notice",
       {{0s, true}, {115s, false}, {120s, true}}, true, {145s, false}, true, false},
      {"flag true, recovery within 30 s of the last recovery notice",
       {{0s, true}, {115s, false}, {120s, true}}, true, {144s, false}, false, false},
  };
  for (const auto& row : rows) {
    Rig rig;
    for (const auto& e : row.prefix) rig.at(e.t, e.started);
    // This stops the test at once, since the row's result would mean nothing if the prefix had not
    // reached the intended state.
    ASSERT_EQ(rig.manager.activeIncidentWasDelivered(), row.flagBefore) << row.name;
    EXPECT_EQ(rig.at(row.event.t, row.event.started), row.shown) << row.name;
    EXPECT_EQ(rig.manager.activeIncidentWasDelivered(), row.flagAfter) << row.name;
  }
}

// Here the outcome of every step is checked, not just the last. In the second script the incident
// at 60 s falls within 120 s of the first and leaves the flag cleared by the recovery at 40 s. The
// recovery at 90 s is therefore dropped although its own 30 s cooldown is over.
TEST(NotificationManager, Scripts) {
  struct Step {
    std::chrono::seconds t;
    bool started;
    bool shown;
  };
  const std::vector<std::vector<Step>> scripts = {
      // Exactly 120 s is enough; the recovery 10 s after the last one is
      // dropped and clears the flag, so the next recovery is dropped too.
      {{0s, true, true}, {115s, false, true}, {120s, true, true}, {125s, false, false},
       {200s, false, false}},
      // A suppressed incident never gets a recovery notice.
      {{0s, true, true}, {40s, false, true}, {60s, true, false}, {90s, false, false}},
      // A recovery first after launch is never shown.
      {{0s, false, false}, {1s, true, true}, {11s, false, true}},
  };
  for (size_t s = 0; s < scripts.size(); ++s) {
    Rig rig;
    for (const auto& step : scripts[s]) {
      EXPECT_EQ(rig.at(step.t, step.started), step.shown)
          << "script " << s << " at " << step.t.count() << " s";
    }
  }
}

// The events after the step are 121 s and 130 s of steady time after the last notice of their
// kind, past both cooldowns, so they must be shown whatever the wall clock says.
TEST(NotificationManager, AWallClockSetBackSilencesNothing) {
  Rig rig;
  EXPECT_TRUE(rig.at(0s, true));
  EXPECT_TRUE(rig.at(1s, false));
  rig.clock.wall -= 3'600'000;  // the wall clock goes back an hour
  EXPECT_TRUE(rig.at(121s, true));
  EXPECT_TRUE(rig.at(131s, false));
}

TEST(NotificationManager, NoticesCarryVerdictThreadAndSound) {
  Rig rig;
  rig.clock.steady = live::SteadyTime{};
  rig.manager.notify(true, "Your internet provider is dropping packets (high confidence)", true);
  // Five seconds are enough here: each kind has its own cooldown, and no recovery has been shown
  // yet.
  rig.clock.steady += 5s;
  rig.manager.notify(false, "All clear", false);
  // The size is asserted first because the comparisons below index into the record.
  ASSERT_EQ(rig.sink.posted.size(), 2u);
  EXPECT_EQ(rig.sink.posted[0],
            (desktop::Notification{"Network trouble",
                                   "Your internet provider is dropping packets (high confidence)",
                                   "korvanelle.incidents", "", true}));
  // The empty fourth value is the replace key; incident and recovery notices set none.
  EXPECT_EQ(rig.sink.posted[1],
            (desktop::Notification{"Network recovered", "All clear", "korvanelle.incidents", "", false}));
}

TEST(NotificationManager, RecapsPassThroughWithoutTouchingTheIncidentState) {
  Rig rig;
  SessionSummary s;
  s.id = "session-1700000000000-4242";
  s.appLabel = "Counter-Strike 2";
  s.score = 72;
  s.headline = "Loss spikes from your Wi-Fi hurt this match.";
  // The two recaps are sent with no time between them, and both must arrive because no cooldown
  // applies to them.
  rig.manager.notifySession(s, false);
  rig.manager.notifySession(s, true);
  ASSERT_EQ(rig.sink.posted.size(), 2u);
  // The session's id already begins with "session-", so the key holds that prefix twice.
  const desktop::Notification want{"\u2068Counter-Strike 2\u2069 recap · 72",
                                   "Loss spikes from your Wi-Fi hurt this match.",
                                   "korvanelle.sessions", "session-session-1700000000000-4242",
                                   false};
  EXPECT_EQ(rig.sink.posted[0], want);
  EXPECT_TRUE(rig.sink.posted[1].sound);
  // Recaps left no trace: the first incident still goes out, a recovery
  // before it still does not.
  EXPECT_FALSE(rig.manager.activeIncidentWasDelivered());
  EXPECT_FALSE(rig.at(0s, false));
  EXPECT_TRUE(rig.at(1s, true));
}

// The id is fixed because the test below compares titles and bodies only.
SessionSummary summary(std::string label, int64_t score, std::string headline) {
  SessionSummary s;
  s.id = "x";
  s.appLabel = std::move(label);
  s.score = score;
  s.headline = std::move(headline);
  return s;
}

// Markup characters must pass through unescaped, and an empty label still gets its pair of isolate
// characters.
TEST(NotificationManager, TitlesFromVerdictsAndSummaries) {
  struct Case {
    desktop::Notification got;
    const char* title;
    const char* body;
  } cases[] = {
      {transitionNotice(true, "", false), "Network trouble", ""},
      {transitionNotice(false, "Network is healthy again", false), "Network recovered",
       "Network is healthy again"},
      {transitionNotice(true, "<b>DNS</b> & \"resolver\" slow", false), "Network trouble",
       "<b>DNS</b> & \"resolver\" slow"},
      {recapNotice(summary("Zoom", 0, "h"), false), "\u2068Zoom\u2069 recap · 0", "h"},
      {recapNotice(summary("", 100, ""), false), "\u2068\u2069 recap · 100", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.got.title, c.title);
    EXPECT_EQ(c.got.body, c.body);
  }
}

}  // namespace
}  // namespace app::notify
