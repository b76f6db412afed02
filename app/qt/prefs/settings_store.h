// The preferences store of the application: an INI file read and written
// through QSettings. Registered defaults never reach the file (they are kept
// in memory by live::OverlayDefaults).
#pragma once

#include <QSettings>
#include <QString>

#include <memory>

#include "core/live/preferences.h"

namespace app::qt {

// $XDG_CONFIG_HOME/Korvanelle/Korvanelle.ini, with ~/.config when the
// variable is unset or empty.
QString defaultPreferencesPath();

class SettingsPreferenceStore final : public live::PreferenceStore {
 public:
  explicit SettingsPreferenceStore(const QString& iniPath = defaultPreferencesPath());
  std::optional<std::string> value(const std::string& key) const override;
  // Each write is flushed at once, as the preferences expect.
  void setValue(const std::string& key, const std::string& value) override;
  void remove(const std::string& key) override;

 private:
  std::unique_ptr<QSettings> settings_;
};

}  // namespace app::qt
