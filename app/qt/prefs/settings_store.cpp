/*
 * Maps string keys and values onto a QSettings INI file. Both changing calls end in sync(), so a
 * change does not wait for the event loop to be written.
 */
#include "qt/prefs/settings_store.h"

#include <QDir>

#include "util/support_dir.h"

namespace app::qt {

QString defaultPreferencesPath() {
  QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (base.isEmpty()) base = QString::fromStdString(zr::util::home_dir()) + "/.config";
  // filePath() only joins the names; it creates no directory.
  return QDir(base).filePath("Korvanelle/Korvanelle.ini");
}

SettingsPreferenceStore::SettingsPreferenceStore(const QString& iniPath)
    : settings_(std::make_unique<QSettings>(iniPath, QSettings::IniFormat)) {}

std::optional<std::string> SettingsPreferenceStore::value(const std::string& key) const {
  const QVariant v = settings_->value(QString::fromStdString(key));
  // An invalid variant means the key is absent, which callers see as nullopt and not as an empty
  // string.
  if (!v.isValid()) return std::nullopt;
  return v.toString().toStdString();
}

void SettingsPreferenceStore::setValue(const std::string& key, const std::string& value) {
  settings_->setValue(QString::fromStdString(key), QString::fromStdString(value));
  settings_->sync();
}

void SettingsPreferenceStore::remove(const std::string& key) {
  settings_->remove(QString::fromStdString(key));
  settings_->sync();
}

}  // namespace app::qt
