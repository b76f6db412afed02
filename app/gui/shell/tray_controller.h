// The tray item: its icon and tooltip follow the live status and the
// menu-bar metric; a left click asks for the popover; the right-click menu
// holds "Open Korvanelle" and "Quit" (some StatusNotifierItem hosts never
// send a left click, and a tray application needs a way out).
//
// Statuses arrive several times a second and each setIcon is an X or D-Bus
// round trip, so the icon is redrawn and set only when its face (display
// state, figure) changes; the tooltip only when its text does.
#pragma once

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSystemTrayIcon>

#include <optional>
#include <vector>

#include "core/present/shell/pill.h"

namespace app::qt {
class AppPreferences;
class LiveStatus;
}

namespace app::gui {

class TrayController : public QObject {
  Q_OBJECT

 public:
  // Reads `model` (which must outlive this) and shows its face at once.
  TrayController(qt::LiveStatus& live, qt::AppPreferences& prefs, QObject* parent = nullptr);

  // Shows the icon; iconShown() follows once it is on screen.
  void show();
  const present::shell::TrayFace& face() const { return face_; }
  // The icon's place on screen; nothing while the tray has not given one
  // (not embedded yet, or a StatusNotifierItem host, which never does).
  std::optional<QRect> iconGeometry() const;
  // How many times the icon has been set.
  int iconSets() const { return iconSets_; }

 signals:
  // A left click on the icon.
  void clicked();
  // "Open Korvanelle" in the menu.
  void openRequested();
  // "Quit" in the menu.
  void quitRequested();
  // The icon was just set to a new face.
  void faceShown();
  // Once after show(): the XEmbed tray's icon window was first painted, or,
  // where the icon is no window of ours (a StatusNotifierItem host draws
  // it), as soon as the event loop runs.
  void iconShown();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refresh();

  qt::LiveStatus& live_;
  qt::AppPreferences& prefs_;
  QSystemTrayIcon tray_;
  QMenu menu_;
  present::shell::TrayFace face_;
  bool shownOnce_ = false;
  int iconSets_ = 0;
  // The window Qt made for the icon in an XEmbed tray, until it is painted.
  std::vector<QPointer<QWidget>> iconWindows_;
};

}  // namespace app::gui
