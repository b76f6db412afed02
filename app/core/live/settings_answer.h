// What the service's answer to a settings update means for the values the
// user sees. The service answers an update with the configuration it
// stored, or with an error and stores nothing; a value it stored otherwise
// than sent (kept the old test server because the new one did not resolve,
// corrected a port) or did not store at all must not stay on screen as if
// it were in use. This rule says which fields take the stored value, and
// the one line shown under each such control.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "core/live/settings_mirror.h"
#include "korvanelle/v1/korvanelle.pb.h"

namespace app::live {

// The settings fields a control edits, one each.
enum class SettingField {
  primaryTarget,
  interval,
  lossThreshold,
  latencyThreshold,
  jitterThreshold,
  notifyOnIncident,
  notifyOnRecovery,
  notificationSound,
  startOnLaunch,
  retention,
  customEnabled,
  customLabel,
  customHost,
  customPort,
  streamEnabled,
  streamPort,
};

// The sections an update carries, one per request.
enum class SettingsSection { monitoring, notifications, general, logs, customTarget, stream };

// The section that carries `field`.
SettingsSection sectionOf(SettingField field);

// How the service answered.
struct SettingsReply {
  enum class Kind {
    none,     // no answer: not running, or the exchange failed
    stored,   // `config` is what it stored (absent from an older service)
    refused,  // `error` says why; nothing was stored
  };
  Kind kind = Kind::none;
  std::optional<::korvanelle::v1::Config> config;
  std::string error;
};

struct AnswerOutcome {
  // The mirror to show: `shown` with every field of the section that the
  // service holds otherwise than sent set to what it holds.
  SettingsMirror mirror;
  // A line under each such control.
  std::map<SettingField, std::string> notes;
};

// `sent`: the mirror the section was built from; `shown`: the mirror now
// (the user may have typed on since; fields the answer does not correct
// keep that). `stored`: the configuration last known to be stored, used
// when the update stored nothing (refused, or no answer); nothing when
// unknown, and then the values stay, with the note.
AnswerOutcome applySettingsAnswer(SettingsSection section, const SettingsMirror& sent,
                                  const SettingsMirror& shown, const SettingsReply& reply,
                                  const std::optional<SettingsMirror>& stored);

}  // namespace app::live
