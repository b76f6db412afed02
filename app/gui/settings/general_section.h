// General: start at login, what the menu bar shows, the overlay hot key,
// starting monitoring on launch and the three notification switches.
//
// Launch at login reaches the desktop's login item, never the service: the
// switch asks once for the state the user chose and then shows the state
// read back, so a refused change springs the switch back without a second
// attempt (setting a switch from the model sends no signal).
#pragma once

#include <QWidget>

namespace app::desktop {
class LoginItem;
}
namespace app::qt {
class AppPreferences;
class ServiceSettings;
}

namespace app::gui {
class ZRToggle;

namespace settings {

class GeneralSection : public QWidget {
  Q_OBJECT
 public:
  // `loginItem` may be null (no login item here): the switch then stays off.
  GeneralSection(qt::ServiceSettings& settings, qt::AppPreferences& prefs, desktop::LoginItem* loginItem, QWidget* parent = nullptr);

 protected:
  // The login item is read again each time the panel is shown.
  void showEvent(QShowEvent* event) override;

 private:
  void launchAtLoginClicked(bool wanted);

  desktop::LoginItem* loginItem_;
  ZRToggle* launchAtLogin_;
};

}  // namespace settings
}  // namespace app::gui
