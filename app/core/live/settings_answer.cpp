/*
 * Turns the reply to a settings update into the mirror to show and a note for each field that may
 * not have been saved as sent. It works field by field over one section: fieldsOf lists the
 * fields, compare finds a difference and words the held value, copyField takes that value over.
 * What was sent first goes through asSent, so that trimming or conversion does not pass for a
 * rejection. sectionOf answers the reverse question, which section a field belongs to.
 */
#include "core/live/settings_answer.h"

#include <cmath>
#include <vector>

#include "core/text/cformat.h"

namespace app::live {

namespace {

using Field = SettingField;

// A field missing here is never compared, copied or given a note, and sectionOf cannot place it. A
// new field therefore needs an entry here and a case in both compare and copyField.
std::vector<Field> fieldsOf(SettingsSection section) {
  switch (section) {
    case SettingsSection::monitoring:
      return {Field::primaryTarget, Field::interval, Field::lossThreshold, Field::latencyThreshold,
              Field::jitterThreshold};
    case SettingsSection::notifications:
      return {Field::notifyOnIncident, Field::notifyOnRecovery, Field::notificationSound};
    case SettingsSection::general: return {Field::startOnLaunch};
    case SettingsSection::logs: return {Field::retention};
    case SettingsSection::customTarget:
      return {Field::customEnabled, Field::customLabel, Field::customHost, Field::customPort};
    case SettingsSection::stream: return {Field::streamEnabled, Field::streamPort};
  }
  return {};
}

std::string number(double v) {
  // Whole figures lose their decimals: 50.0 gives 50, while 2.5 goes on to text::fixed. The finite
  // test and the 1e15 bound guard the cast, because converting NaN or a figure beyond the range of
  // int64_t is undefined.
  if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e15) {
    return std::to_string(static_cast<int64_t>(v));
  }
  return text::fixed(v, 1);
}

std::string hostText(const std::string& host, std::string_view none) {
  return host.empty() ? std::string(none) : host;
}

// Whether `field` differs between the two, and the stored value as the
// line under the control names it.
struct FieldValue {
  bool differs = false;
  std::string text;
};

// Not symmetric: a is what was sent and b what the service holds, so the text comes from b.
// Figures are compared exactly, which relies on callers passing a mirror that has been through
// asSent.
FieldValue compare(Field f, const SettingsMirror& a, const SettingsMirror& b) {
  auto onOff = [](bool v) { return std::string(v ? "on" : "off"); };
  switch (f) {
    case Field::primaryTarget:
      return {a.primaryTargetHost != b.primaryTargetHost, hostText(b.primaryTargetHost, "the default")};
    case Field::interval: return {a.pingIntervalMs != b.pingIntervalMs, number(b.pingIntervalMs) + " ms"};
    case Field::lossThreshold: return {a.lossThresholdPct != b.lossThresholdPct, number(b.lossThresholdPct) + "%"};
    case Field::latencyThreshold:
      return {a.latencyThresholdMs != b.latencyThresholdMs, number(b.latencyThresholdMs) + " ms"};
    case Field::jitterThreshold:
      return {a.jitterThresholdMs != b.jitterThresholdMs, number(b.jitterThresholdMs) + " ms"};
    case Field::notifyOnIncident: return {a.notifyOnIncident != b.notifyOnIncident, onOff(b.notifyOnIncident)};
    case Field::notifyOnRecovery: return {a.notifyOnRecovery != b.notifyOnRecovery, onOff(b.notifyOnRecovery)};
    case Field::notificationSound: return {a.notificationSound != b.notificationSound, onOff(b.notificationSound)};
    case Field::startOnLaunch:
      return {a.startMonitoringOnLaunch != b.startMonitoringOnLaunch, onOff(b.startMonitoringOnLaunch)};
    case Field::retention: return {a.retentionHours != b.retentionHours, number(static_cast<double>(b.retentionHours)) + " h"};
    case Field::customEnabled: return {a.customTargetEnabled != b.customTargetEnabled, onOff(b.customTargetEnabled)};
    case Field::customLabel: return {a.customTargetLabel != b.customTargetLabel, hostText(b.customTargetLabel, "none")};
    case Field::customHost: return {a.customTargetHost != b.customTargetHost, hostText(b.customTargetHost, "none")};
    case Field::customPort:
      // Both are optionals: a port set on one side only counts as a difference, and an unset one
      // is worded instead of read.
      return {a.customTargetPort != b.customTargetPort,
              b.customTargetPort ? std::to_string(*b.customTargetPort) : std::string("no port")};
    case Field::streamEnabled: return {a.streamEnabled != b.streamEnabled, onOff(b.streamEnabled)};
    case Field::streamPort: return {a.streamPort != b.streamPort, std::to_string(b.streamPort)};
  }
  return {};
}

// Takes one field over and leaves the rest of the mirror alone, so other edits survive a
// correction.
void copyField(Field f, SettingsMirror& to, const SettingsMirror& from) {
  switch (f) {
    case Field::primaryTarget: to.primaryTargetHost = from.primaryTargetHost; break;
    case Field::interval: to.pingIntervalMs = from.pingIntervalMs; break;
    case Field::lossThreshold: to.lossThresholdPct = from.lossThresholdPct; break;
    case Field::latencyThreshold: to.latencyThresholdMs = from.latencyThresholdMs; break;
    case Field::jitterThreshold: to.jitterThresholdMs = from.jitterThresholdMs; break;
    case Field::notifyOnIncident: to.notifyOnIncident = from.notifyOnIncident; break;
    case Field::notifyOnRecovery: to.notifyOnRecovery = from.notifyOnRecovery; break;
    case Field::notificationSound: to.notificationSound = from.notificationSound; break;
    case Field::startOnLaunch: to.startMonitoringOnLaunch = from.startMonitoringOnLaunch; break;
    case Field::retention: to.retentionHours = from.retentionHours; break;
    case Field::customEnabled: to.customTargetEnabled = from.customTargetEnabled; break;
    case Field::customLabel: to.customTargetLabel = from.customTargetLabel; break;
    case Field::customHost: to.customTargetHost = from.customTargetHost; break;
    case Field::customPort: to.customTargetPort = from.customTargetPort; break;
    case Field::streamEnabled: to.streamEnabled = from.streamEnabled; break;
    case Field::streamPort: to.streamPort = from.streamPort; break;
  }
}

// `m` as the service would store it untouched: the section built from it
// and read back (blanks trimmed, figures through their wire types), so that
// only what the service changed counts as changed.
SettingsMirror asSent(SettingsSection section, const SettingsMirror& m) {
  ::korvanelle::v1::Config c;
  switch (section) {
    case SettingsSection::monitoring: *c.mutable_monitoring() = monitoringSection(m); break;
    case SettingsSection::notifications: *c.mutable_notifications() = notificationSection(m); break;
    case SettingsSection::general: *c.mutable_general() = generalSection(m, false); break;
    case SettingsSection::logs: *c.mutable_logs() = logsSection(m); break;
    case SettingsSection::customTarget: *c.mutable_custom_target() = customTargetSection(m); break;
    case SettingsSection::stream: *c.mutable_stream() = streamSection(m); break;
  }
  SettingsMirror out = m;
  readBackAsStored(out, c);
  return out;
}

// The line for a value the service holds otherwise than sent.
std::string correctedLine(Field f, const std::string& held) {
  switch (f) {
    // A host held otherwise than sent is put down to name resolution, other fields to a refusal of
    // the value.
    case Field::primaryTarget:
    case Field::customHost: return "did not resolve \u2014 still using " + held;
    default: return "Not accepted \u2014 still using " + held;
  }
}

// The service names a field over its limit by its wire name ("custom_target.label
// is too long: 300 bytes (at most 256)"); the user is told the limit in words.
std::string refusalInWords(const std::string& error) {
  static const std::string kTooLong = " is too long: ";
  static const std::string kTooMany = " has too many entries: ";
  static const std::string kAtMost = "(at most ";
  const auto at = error.rfind(kAtMost);
  const bool tooLong = error.find(kTooLong) != std::string::npos;
  const bool tooMany = error.find(kTooMany) != std::string::npos;
  // back() needs a non-empty string, which the tests before it ensure: a phrase was found in it.
  if ((tooLong || tooMany) && at != std::string::npos && error.back() == ')') {
    // In the example above, the text from the bracket on is 13 characters long; less the 9 of the
    // phrase and the closing bracket, 3 are left: 256.
    const std::string limit =
        error.substr(at + kAtMost.size(), error.size() - 1 - at - kAtMost.size());
    if (!limit.empty() && limit.find_first_not_of("0123456789") == std::string::npos) {
      return tooLong ? "too long \u2014 the service takes at most " + limit + " bytes"
                     : "too many entries \u2014 the service takes at most " + limit;
    }
  }
  return error;
}

}  // namespace

// Searches the section lists instead of keeping a second table. The sections are named by hand, so
// a new one has to be added to this loop too, or its fields end in the monitoring fallback.
SettingsSection sectionOf(SettingField field) {
  for (auto section : {SettingsSection::monitoring, SettingsSection::notifications, SettingsSection::general,
                       SettingsSection::logs, SettingsSection::customTarget, SettingsSection::stream}) {
    for (Field f : fieldsOf(section)) {
      if (f == field) return section;
    }
  }
  return SettingsSection::monitoring;
}

AnswerOutcome applySettingsAnswer(SettingsSection section, const SettingsMirror& sent,
                                  const SettingsMirror& shown, const SettingsReply& reply,
                                  const std::optional<SettingsMirror>& stored) {
  // Starts from the shown mirror, not the sent one, so a field changes only where the service's
  // value replaces it.
  AnswerOutcome out{shown, {}};
  const auto fields = fieldsOf(section);
  const SettingsMirror sentAs = asSent(section, sent);
  if (reply.kind == SettingsReply::Kind::stored) {
    // An older service answers without the configuration: nothing to compare.
    if (!reply.config) return out;
    // Laid over what was sent, so a field the configuration does not touch shows no difference. If
    // the interval was sent as 200 and is held as 500, the mirror gets 500 and the note ends in
    // 500 ms.
    SettingsMirror held = sentAs;
    applyDaemonConfig(held, *reply.config);
    for (Field f : fields) {
      const FieldValue v = compare(f, sentAs, held);
      if (!v.differs) continue;
      copyField(f, out.mirror, held);
      out.notes[f] = correctedLine(f, v.text);
    }
    return out;
  }
  const std::string why = reply.kind == SettingsReply::Kind::refused && !reply.error.empty()
                              ? "Not saved: " + refusalInWords(reply.error)
                              : std::string("Not saved: zr-daemon did not answer");
  for (Field f : fields) {
    // With a stored mirror at hand, just the fields whose sent value differs from it go back and
    // get the note; one sent unchanged had nothing to lose. Without it there is no value to go
    // back to, so the shown values stay and the whole section gets the note.
    if (stored) {
      if (!compare(f, sentAs, *stored).differs) continue;
      copyField(f, out.mirror, *stored);
    }
    out.notes[f] = why;
  }
  return out;
}

}  // namespace app::live
