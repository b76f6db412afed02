/*
 * Pins down what the screen shows after the service answers a settings update, by calling
 * applySettingsAnswer with hand-built replies; no service runs. A case starts from a mirror as
 * sent, and where something was stored, the section builders turn it into a configuration in which
 * one value may then be altered. The resulting mirror and notes are compared with the expected
 * ones. The tests cover a section stored as sent, one stored otherwise, and nothing stored, the
 * last with and without a known configuration to fall back on. Note texts are compared word for
 * word, so rewording a message means changing the rows here.
 */
#include "core/live/settings_answer.h"

#include <gtest/gtest.h>

namespace app::live {
namespace {

namespace pb = ::korvanelle::v1;
using Field = SettingField;
using Kind = SettingsReply::Kind;

SettingsReply storedAs(pb::Config config) { return SettingsReply{Kind::stored, std::move(config), {}}; }

// What a service stores when it takes the section as sent.
pb::Config asTaken(const SettingsMirror& m) {
  // Notifications, general and logs stay absent, so applyDaemonConfig leaves those mirror values
  // alone when a test copies this configuration in.
  pb::Config c;
  *c.mutable_monitoring() = monitoringSection(m);
  *c.mutable_custom_target() = customTargetSection(m);
  *c.mutable_stream() = streamSection(m);
  return c;
}

TEST(SettingsAnswer, StoredAsSentChangesNothing) {
  SettingsMirror sent;
  sent.primaryTargetHost = "  game.example  ";  // trimmed on the way: not a change
  sent.lossThresholdPct = 3;
  sent.customTargetEnabled = true;
  sent.customTargetHost = "10.8.0.1";
  sent.customTargetPort = 443;
  for (auto section : {SettingsSection::monitoring, SettingsSection::customTarget, SettingsSection::stream}) {
    // The configuration holds all three sections each time, whichever one is being answered. The
    // host comes back as "game.example", yet the mirror must keep the typed blanks.
    const AnswerOutcome out = applySettingsAnswer(section, sent, sent, storedAs(asTaken(sent)), std::nullopt);
    EXPECT_EQ(out.mirror, sent);
    EXPECT_TRUE(out.notes.empty());
  }
  // An older service answers without its configuration: nothing to say.
  EXPECT_TRUE(applySettingsAnswer(SettingsSection::monitoring, sent, sent, SettingsReply{Kind::stored, {}, {}},
                                  std::nullopt)
                  .notes.empty());
}

// The service holds something else than was sent: the control shows what
// it holds, and one line says so.
TEST(SettingsAnswer, AValueStoredOtherwiseShowsTheStoredOneAndWhy) {
  struct Row {
    const char* name;
    SettingsSection section;
    // typed edits the mirror before it is sent; held then overwrites the same field in the
    // configuration that comes back.
    void (*typed)(SettingsMirror&);
    void (*held)(pb::Config&);
    Field field;
    const char* note;
  };
  // Hosts get the "did not resolve" wording, numbers get "Not accepted". Empty and zero have words
  // of their own: an empty test server reads "the default" and a custom port of 0 reads "no port".
  const Row rows[] = {
      {"test server kept",
       SettingsSection::monitoring, [](SettingsMirror& m) { m.primaryTargetHost = "not a host!!"; },
       [](pb::Config& c) { c.mutable_monitoring()->set_primary_target("9.9.9.9"); }, Field::primaryTarget,
       "did not resolve \u2014 still using 9.9.9.9"},
      {"test server kept at the default",
       SettingsSection::monitoring, [](SettingsMirror& m) { m.primaryTargetHost = "not a host!!"; },
       [](pb::Config& c) { c.mutable_monitoring()->set_primary_target(""); }, Field::primaryTarget,
       "did not resolve \u2014 still using the default"},
      {"custom host kept",
       SettingsSection::customTarget, [](SettingsMirror& m) { m.customTargetHost = "nowhere.invalid"; },
       [](pb::Config& c) { c.mutable_custom_target()->set_host("10.8.0.1"); }, Field::customHost,
       "did not resolve \u2014 still using 10.8.0.1"},
      {"custom port refused",
       SettingsSection::customTarget, [](SettingsMirror& m) { m.customTargetPort = 65535; },
       [](pb::Config& c) { c.mutable_custom_target()->set_port(443); }, Field::customPort,
       "Not accepted \u2014 still using 443"},
      {"custom port dropped",
       SettingsSection::customTarget, [](SettingsMirror& m) { m.customTargetPort = 8443; },
       [](pb::Config& c) { c.mutable_custom_target()->set_port(0); }, Field::customPort,
       "Not accepted \u2014 still using no port"},
      {"stream port corrected",
       SettingsSection::stream, [](SettingsMirror& m) { m.streamPort = 9000; },
       [](pb::Config& c) { c.mutable_stream()->set_port(8787); }, Field::streamPort,
       "Not accepted \u2014 still using 8787"},
      {"interval clamped",
       SettingsSection::monitoring, [](SettingsMirror& m) { m.pingIntervalMs = 50; },
       [](pb::Config& c) { c.mutable_monitoring()->set_interval_ms(100); }, Field::interval,
       "Not accepted \u2014 still using 100 ms"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SettingsMirror sent;
    sent.customTargetEnabled = true;
    sent.customTargetHost = "10.8.0.1";
    sent.customTargetPort = 443;
    // The order matters: typed runs before asTaken, so the configuration starts as a copy of what
    // was sent, and held then makes one field differ. In the stream row 9000 is sent and copied,
    // then 8787 replaces it.
    r.typed(sent);
    pb::Config held = asTaken(sent);
    r.held(held);
    // The user typed on in another field meanwhile: that stays.
    SettingsMirror shown = sent;
    shown.customTargetLabel = "Work VPN";
    // sent and shown differ in the label alone. The stored label is empty, as it was sent, so the
    // service corrected nothing there and the newer text must survive without a note.
    const AnswerOutcome out = applySettingsAnswer(r.section, sent, shown, storedAs(held), std::nullopt);
    // The expected mirror takes in the whole configuration, then gets back what the answer must
    // not touch: the label, which applyDaemonConfig has just blanked, and, for the other sections,
    // the custom target's host and port.
    SettingsMirror want = shown;
    applyDaemonConfig(want, held);
    want.customTargetLabel = "Work VPN";
    if (r.section != SettingsSection::customTarget) {
      want.customTargetHost = shown.customTargetHost;
      want.customTargetPort = shown.customTargetPort;
    }
    EXPECT_EQ(out.mirror, want);
    // ASSERT, not EXPECT: on an empty map begin() is the end iterator, and reading through it
    // below is undefined.
    ASSERT_EQ(out.notes.size(), 1u);
    EXPECT_EQ(out.notes.begin()->first, r.field);
    EXPECT_EQ(out.notes.begin()->second, r.note);
  }
}

// Nothing was stored: the controls the user changed go back to what is
// stored, each with the reason; unchanged ones say nothing.
TEST(SettingsAnswer, RefusedOrUnansweredGoesBackToTheStoredValue) {
  SettingsMirror stored;
  stored.primaryTargetHost = "9.9.9.9";
  SettingsMirror sent = stored;
  sent.primaryTargetHost = "game.example";
  // With the host, this makes two monitoring fields that depart from stored (latency is 150
  // there), so exactly two notes are expected.
  sent.latencyThresholdMs = 200;

  const AnswerOutcome refused = applySettingsAnswer(
      SettingsSection::monitoring, sent, sent, SettingsReply{Kind::refused, {}, "database or disk is full"},
      stored);
  EXPECT_EQ(refused.mirror, stored);
  const std::map<Field, std::string> want = {
      {Field::primaryTarget, "Not saved: database or disk is full"},
      {Field::latencyThreshold, "Not saved: database or disk is full"}};
  EXPECT_EQ(refused.notes, want);

  // The service's refusal names the wire field; the user reads the limit.
  struct Row {
    std::string error, note;
  };
  // A limit is reworded when a number follows "at most": the first row keeps 256 and drops the
  // field name and the 300. The last row has the same form but no number, so it passes through
  // whole, like a message without a limit.
  const Row rows[] = {
      {"custom_target.label is too long: 300 bytes (at most 256)",
       "Not saved: too long \u2014 the service takes at most 256 bytes"},
      {"monitoring.targets has too many entries: 40 (at most 32)",
       "Not saved: too many entries \u2014 the service takes at most 32"},
      {"port not allowed", "Not saved: port not allowed"},
      {"x is too long: (at most many)", "Not saved: x is too long: (at most many)"},
  };
  for (const Row& r : rows) {
    const AnswerOutcome o = applySettingsAnswer(SettingsSection::monitoring, sent, sent,
                                                SettingsReply{Kind::refused, {}, r.error}, stored);
    EXPECT_EQ(o.notes.at(Field::primaryTarget), r.note);
  }

  // A default SettingsReply is Kind::none. The mirror falls back just as after a refusal; the
  // reason in the note is what differs.
  const AnswerOutcome silent =
      applySettingsAnswer(SettingsSection::monitoring, sent, sent, SettingsReply{}, stored);
  EXPECT_EQ(silent.mirror, stored);
  EXPECT_EQ(silent.notes.at(Field::primaryTarget), "Not saved: zr-daemon did not answer");

  // Nothing known to be stored yet: the typed values stay, with the reason.
  const AnswerOutcome unknown = applySettingsAnswer(SettingsSection::stream, sent, sent, SettingsReply{}, std::nullopt);
  EXPECT_EQ(unknown.mirror, sent);
  // The stream port sent is still the default 8787, yet it gets a note: with no stored
  // configuration there is nothing to tell that the field is unchanged.
  EXPECT_EQ(unknown.notes.at(Field::streamPort), "Not saved: zr-daemon did not answer");
}

}  // namespace
}  // namespace app::live
