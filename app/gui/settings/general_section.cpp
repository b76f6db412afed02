#include "gui/settings/general_section.h"

#include <QVBoxLayout>

#include "core/desktop/login_item.h"
#include "gui/components/zr_toggle.h"
#include "gui/settings/picker.h"
#include "gui/settings/rows.h"
#include "qt/live/engine_client.h"

namespace app::gui::settings {

using qt::EngineClient;

namespace {

QString text(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

}  // namespace

GeneralSection::GeneralSection(EngineClient& engine, desktop::LoginItem* loginItem, QWidget* parent)
    : QWidget(parent), loginItem_(loginItem) {
  QVBoxLayout* column = sectionColumn(this);

  launchAtLogin_ = addToggleRow(column, QStringLiteral("Launch at login"), QStringLiteral("launchAtLogin"));
  launchAtLogin_->setOn(loginItem_ && loginItem_->isEnabled());
  connect(launchAtLogin_, &ZRToggle::toggled, this, &GeneralSection::launchAtLoginClicked);

  QStringList metrics;
  for (MenuBarMetric m : kAllMenuBarMetrics) metrics << text(title(m));
  Picker* menuBar = addPickerRow(column, QStringLiteral("Tray shows"), metrics,
                                 QStringLiteral("menuBarMetric"));
  auto showMetric = [menuBar, &engine] { menuBar->setCurrentIndex(static_cast<int>(engine.menuBarMetric())); };
  showMetric();
  connect(&engine, &EngineClient::menuBarMetricChanged, menuBar, showMetric);
  connect(menuBar, &QComboBox::activated, this,
          [&engine](int index) { engine.setMenuBarMetric(kAllMenuBarMetrics[index]); });
  addCaption(column, QStringLiteral("Loss % always appears during an incident."));

  bindSwitch(addToggleRow(column, QStringLiteral("Toggle overlay with Alt+Shift+L"), QStringLiteral("overlayHotkey")),
             engine, &EngineClient::overlayHotkeyEnabled, &EngineClient::setOverlayHotkeyEnabled,
             &EngineClient::overlayHotkeyEnabledChanged);
  addCaption(column, QStringLiteral("Mark lag during a session with Alt+Shift+M."));
  addCaption(column, QStringLiteral("Off shows just the icon. Loss % still appears during incidents."));

  bindSwitch(addToggleRow(column, QStringLiteral("Start monitoring automatically"),
                              QStringLiteral("startMonitoring")),
                 engine, &EngineClient::startMonitoringOnLaunch, &EngineClient::setStartMonitoringOnLaunch,
                 &EngineClient::startMonitoringOnLaunchChanged, &EngineClient::updateGeneralSettings);
  addSettingNote(column, engine, live::SettingField::startOnLaunch);
  addCaption(column, QStringLiteral("Off starts monitoring paused; resume any time from the popover."));

  bindSwitch(addToggleRow(column, QStringLiteral("Notify on incident"), QStringLiteral("notifyOnIncident")),
                 engine, &EngineClient::notifyOnIncident, &EngineClient::setNotifyOnIncident,
                 &EngineClient::notifyOnIncidentChanged, &EngineClient::updateNotificationSettings);
  addSettingNote(column, engine, live::SettingField::notifyOnIncident);
  bindSwitch(addToggleRow(column, QStringLiteral("Notify on recovery"), QStringLiteral("notifyOnRecovery")),
                 engine, &EngineClient::notifyOnRecovery, &EngineClient::setNotifyOnRecovery,
                 &EngineClient::notifyOnRecoveryChanged, &EngineClient::updateNotificationSettings);
  addSettingNote(column, engine, live::SettingField::notifyOnRecovery);
  bindSwitch(addToggleRow(column, QStringLiteral("Notification sound"), QStringLiteral("notificationSound")),
                 engine, &EngineClient::notificationSound, &EngineClient::setNotificationSound,
                 &EngineClient::notificationSoundChanged, &EngineClient::updateNotificationSettings);
  addSettingNote(column, engine, live::SettingField::notificationSound);
  addCaption(column,
             QStringLiteral("Repeated network flaps are grouped and rate-limited to avoid notification storms."));
}

void GeneralSection::showEvent(QShowEvent* event) {
  showValue(launchAtLogin_, loginItem_ && loginItem_->isEnabled());
  QWidget::showEvent(event);
}

void GeneralSection::launchAtLoginClicked(bool wanted) {
  // One platform call per click; the answer is the state read back.
  const bool now = loginItem_ ? loginItem_->setEnabled(wanted) : false;
  if (now != wanted) launchAtLogin_->setOn(now);
}

}  // namespace app::gui::settings
