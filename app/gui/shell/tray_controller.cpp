#include "gui/shell/tray_controller.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QTimer>
#include <QWidget>
#include <algorithm>

#include "core/present/shell/standing.h"
#include "gui/shell/tray_icon.h"
#include "qt/live/app_preferences.h"
#include "qt/live/live_status.h"

namespace app::gui {

// Every face change, for tests and for finding out what the tray showed:
// QT_LOGGING_RULES="korvanelle.tray.debug=true".
Q_LOGGING_CATEGORY(lcTray, "korvanelle.tray", QtWarningMsg)

TrayController::TrayController(qt::LiveStatus& live, qt::AppPreferences& prefs, QObject* parent)
    : QObject(parent), live_(live), prefs_(prefs) {
  menu_.addAction(QStringLiteral("Open Korvanelle"), this, &TrayController::openRequested);
  menu_.addAction(QStringLiteral("Quit"), this, &TrayController::quitRequested);
  tray_.setContextMenu(&menu_);
  connect(&tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
    if (r == QSystemTrayIcon::Trigger) emit clicked();
  });
  connect(&live_, &qt::LiveStatus::statusChanged, this, &TrayController::refresh);
  connect(&prefs_, &qt::AppPreferences::menuBarMetricChanged, this, &TrayController::refresh);
  refresh();
}

void TrayController::show() {
  // In an XEmbed tray the icon is a top-level widget Qt makes in show(),
  // the only one of ours that is new then; it is watched for its first
  // paint. None new: a StatusNotifierItem host, or no tray at all.
  const QWidgetList before = QApplication::topLevelWidgets();
  tray_.show();
  for (QWidget* w : QApplication::topLevelWidgets())
    if (!before.contains(w)) iconWindows_.emplace_back(w);
  if (iconWindows_.empty()) {
    QTimer::singleShot(0, this, &TrayController::iconShown);
    return;
  }
  for (const auto& w : iconWindows_) w->installEventFilter(this);
}

bool TrayController::eventFilter(QObject* watched, QEvent* event) {
  const auto ours = [watched](const QPointer<QWidget>& w) { return w.data() == watched; };
  if (event->type() == QEvent::Paint && std::any_of(iconWindows_.begin(), iconWindows_.end(), ours)) {
    for (const auto& w : iconWindows_)
      if (w) w->removeEventFilter(this);
    iconWindows_.clear();
    // After the paint: its pixels go to the X server first.
    QTimer::singleShot(0, this, &TrayController::iconShown);
  }
  return QObject::eventFilter(watched, event);
}

std::optional<QRect> TrayController::iconGeometry() const {
  const QRect g = tray_.geometry();
  if (g.width() <= 0 || g.height() <= 0) return std::nullopt;
  return g;
}

void TrayController::refresh() {
  const auto next = present::shell::trayFace(live_.status(), prefs_.menuBarMetric());
  if (shownOnce_ && next == face_) return;
  const bool iconChanged = !shownOnce_ || next.state != face_.state || next.figure != face_.figure ||
                           next.neutral != face_.neutral;
  const bool tipChanged = !shownOnce_ || next.toolTip != face_.toolTip;
  face_ = next;
  shownOnce_ = true;
  if (tipChanged) tray_.setToolTip(QString::fromStdString(face_.toolTip));
  if (iconChanged) {
    tray_.setIcon(trayIcon(face_));
    ++iconSets_;
  }
  // A grey icon looks the same for every reason it is grey: its line names
  // the reason, so it is written whenever the reason changes too.
  if (iconChanged || (face_.neutral && tipChanged)) {
    // What the icon says, as the pill would ("23ms"), not the tooltip's
    // sentence; a grey icon says why it is grey ("neutral Recording paused").
    if (face_.neutral) {
      const auto title = present::shell::standingText(live_.status()).title;
      qCDebug(lcTray).noquote() << "neutral" << QString::fromUtf8(title.data(), static_cast<int>(title.size()));
    } else {
      const auto said = present::shell::pillText(live_.status(), prefs_.menuBarMetric());
      qCDebug(lcTray).noquote() << QString::fromUtf8(rawText(face_.state).data(),
                                                     static_cast<int>(rawText(face_.state).size()))
                                << QString::fromStdString(
                                       said.value_or(std::string(present::shell::kProductName)));
    }
    if (iconChanged) emit faceShown();
  }
}

}  // namespace app::gui
