/*
 * Fills the panel with rows and ties each switch or picker to one of three owners of its value.
 * Preferences of the app are written straight to AppPreferences; service settings are written to
 * ServiceSettings and then sent with the update method of their section, with a note line below
 * for that field. The login item has no change signal connected here, so it is read when the panel
 * is built, when it is shown and after a click.
 */
#include "gui/settings/general_section.h"

#include <QVBoxLayout>

#include "core/desktop/login_item.h"
#include "gui/components/to_qstring.h"
#include "gui/components/zr_toggle.h"
#include "gui/settings/picker.h"
#include "gui/settings/rows.h"
#include "qt/live/app_preferences.h"
#include "qt/live/service_settings.h"

namespace app::gui::settings {

using qt::AppPreferences;
using qt::ServiceSettings;

// Both models are captured by reference in the connections below, so they must outlive the
// section.
GeneralSection::GeneralSection(ServiceSettings& settings, AppPreferences& prefs, desktop::LoginItem* loginItem, QWidget* parent)
    : QWidget(parent), loginItem_(loginItem) {
  QVBoxLayout* column = sectionColumn(this);

  launchAtLogin_ = addToggleRow(column, QStringLiteral("Launch at login"), QStringLiteral("launchAtLogin"));
  // Set before the connection is made; a missing login item counts as off.
  launchAtLogin_->setOn(loginItem_ && loginItem_->isEnabled());
  connect(launchAtLogin_, &ZRToggle::toggled, this, &GeneralSection::launchAtLoginClicked);

  QStringList metrics;
  // The rows follow the order of kAllMenuBarMetrics, and the picker is used in both directions by
  // number: a metric's enum value selects its row, and a chosen row indexes the array. Reordering
  // one without the other would show or store the wrong metric.
  for (MenuBarMetric m : kAllMenuBarMetrics) metrics << toQString(title(m));
  Picker* menuBar = addPickerRow(column, QStringLiteral("Tray shows"), metrics,
                                 QStringLiteral("menuBarMetric"));
  auto showMetric = [menuBar, &prefs] { menuBar->setCurrentIndex(static_cast<int>(prefs.menuBarMetric())); };
  showMetric();
  connect(&prefs, &AppPreferences::menuBarMetricChanged, menuBar, showMetric);
  // activated comes only from a choice by the user, so showMetric() setting the index from the
  // model does not write the preference back.
  connect(menuBar, &QComboBox::activated, this,
          [&prefs](int index) { prefs.setMenuBarMetric(kAllMenuBarMetrics[index]); });
  addCaption(column, QStringLiteral("Loss % always appears during an incident."));
  // Under the picker it explains (it once stood under the hot-key switch,
  // where "Off" read as that switch's).
  addCaption(column, QStringLiteral("Icon only shows the dot alone."));

  // This binding has no update method, unlike those below: the value belongs to the app and
  // nothing is sent to the service.
  bindSwitch(addToggleRow(column, QStringLiteral("Toggle overlay with Alt+Shift+L"), QStringLiteral("overlayHotkey")),
             prefs, &AppPreferences::overlayHotkeyEnabled, &AppPreferences::setOverlayHotkeyEnabled,
             &AppPreferences::overlayHotkeyEnabledChanged);
  addCaption(column, QStringLiteral("Mark lag during a session with Alt+Shift+M."));

  bindSwitch(addToggleRow(column, QStringLiteral("Start monitoring automatically"),
                              QStringLiteral("startMonitoring")),
                 settings, &ServiceSettings::startMonitoringOnLaunch, &ServiceSettings::setStartMonitoringOnLaunch,
                 &ServiceSettings::startMonitoringOnLaunchChanged, &ServiceSettings::updateGeneralSettings);
  addSettingNote(column, settings, live::SettingField::startOnLaunch);
  addCaption(column, QStringLiteral("Off starts monitoring paused; resume any time from the popover."));

  // The three notification switches write separate values but share one update method, so a change
  // to one of them sends the notification section.
  bindSwitch(addToggleRow(column, QStringLiteral("Notify on incident"), QStringLiteral("notifyOnIncident")),
                 settings, &ServiceSettings::notifyOnIncident, &ServiceSettings::setNotifyOnIncident,
                 &ServiceSettings::notifyOnIncidentChanged, &ServiceSettings::updateNotificationSettings);
  addSettingNote(column, settings, live::SettingField::notifyOnIncident);
  bindSwitch(addToggleRow(column, QStringLiteral("Notify on recovery"), QStringLiteral("notifyOnRecovery")),
                 settings, &ServiceSettings::notifyOnRecovery, &ServiceSettings::setNotifyOnRecovery,
                 &ServiceSettings::notifyOnRecoveryChanged, &ServiceSettings::updateNotificationSettings);
  addSettingNote(column, settings, live::SettingField::notifyOnRecovery);
  bindSwitch(addToggleRow(column, QStringLiteral("Notification sound"), QStringLiteral("notificationSound")),
                 settings, &ServiceSettings::notificationSound, &ServiceSettings::setNotificationSound,
                 &ServiceSettings::notificationSoundChanged, &ServiceSettings::updateNotificationSettings);
  addSettingNote(column, settings, live::SettingField::notificationSound);
  addCaption(column,
             QStringLiteral("Repeated network flaps are grouped and rate-limited to avoid notification storms."));
}

void GeneralSection::showEvent(QShowEvent* event) {
  // Catches a login item changed elsewhere while the panel was hidden.
  showValue(launchAtLogin_, loginItem_ && loginItem_->isEnabled());
  QWidget::showEvent(event);
}

// If switching on is refused, now is false and wanted is true, so the switch goes back to off.
// Without a login item the answer is false as well, with the same result. When the answer matches,
// the switch already shows it and is left alone.
void GeneralSection::launchAtLoginClicked(bool wanted) {
  // One platform call per click; the answer is the state read back.
  const bool now = loginItem_ ? loginItem_->setEnabled(wanted) : false;
  if (now != wanted) launchAtLogin_->setOn(now);
}

}  // namespace app::gui::settings
