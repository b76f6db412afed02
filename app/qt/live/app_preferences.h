// AppPreferences: the application's own settings (the overlay, the tray's
// figure, the hot key, the finished onboarding). They are stored in the
// preference store and never sent to the service. Every set writes the
// store, also when the value is unchanged; the change signal fires only on
// a real change. Main thread only.
#pragma once

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "core/appmodel/types.h"
#include "core/live/preferences.h"

namespace app::qt {

class PositionSaver;

class AppPreferences : public QObject {
  Q_OBJECT
  Q_PROPERTY(app::OverlaySize overlaySize READ overlaySize WRITE setOverlaySize NOTIFY overlaySizeChanged)
  Q_PROPERTY(bool autoHideWhenHealthy READ autoHideWhenHealthy WRITE setAutoHideWhenHealthy NOTIFY autoHideWhenHealthyChanged)
  Q_PROPERTY(bool clickThrough READ clickThrough WRITE setClickThrough NOTIFY clickThroughChanged)
  Q_PROPERTY(std::optional<double> overlayPositionX READ overlayPositionX NOTIFY overlayPositionChanged)
  Q_PROPERTY(std::optional<double> overlayPositionY READ overlayPositionY NOTIFY overlayPositionChanged)
  Q_PROPERTY(double overlayOpacity READ overlayOpacity WRITE setOverlayOpacity NOTIFY overlayOpacityChanged)
  Q_PROPERTY(bool overlayEnabled READ overlayEnabled WRITE setOverlayEnabled NOTIFY overlayEnabledChanged)
  Q_PROPERTY(bool overlayShowInFullscreen READ overlayShowInFullscreen WRITE setOverlayShowInFullscreen NOTIFY overlayShowInFullscreenChanged)
  Q_PROPERTY(bool showMenuBarPing READ showMenuBarPing WRITE setShowMenuBarPing NOTIFY showMenuBarPingChanged)
  Q_PROPERTY(app::MenuBarMetric menuBarMetric READ menuBarMetric WRITE setMenuBarMetric NOTIFY menuBarMetricChanged)
  Q_PROPERTY(bool overlayHotkeyEnabled READ overlayHotkeyEnabled WRITE setOverlayHotkeyEnabled NOTIFY overlayHotkeyEnabledChanged)
  Q_PROPERTY(bool onboardingComplete READ onboardingComplete WRITE setOnboardingComplete NOTIFY onboardingCompleteChanged)

 public:
  // Registers the defaults and loads every key, writing the nine values
  // back. `store` must outlive this object. A moved overlay's origin is
  // stored `positionSaveDelay` after the last move.
  AppPreferences(live::PreferenceStore& store, std::chrono::milliseconds positionSaveDelay,
                 QObject* parent = nullptr);
  ~AppPreferences() override;

  // Called by setOverlayHotkeyEnabled, also when unchanged; filled by the
  // overlay's start-up.
  std::function<void(bool)> setHotkeyEnabled;

  OverlaySize overlaySize() const { return prefs_.overlaySize; }
  bool autoHideWhenHealthy() const { return prefs_.autoHideWhenHealthy; }
  bool clickThrough() const { return prefs_.clickThrough; }
  std::optional<double> overlayPositionX() const { return prefs_.overlayPositionX; }
  std::optional<double> overlayPositionY() const { return prefs_.overlayPositionY; }
  double overlayOpacity() const { return prefs_.overlayOpacity; }
  bool overlayEnabled() const { return prefs_.overlayEnabled; }
  bool overlayShowInFullscreen() const { return prefs_.overlayShowInFullscreen; }
  bool showMenuBarPing() const { return prefs_.showMenuBarPing; }
  MenuBarMetric menuBarMetric() const { return prefs_.menuBarMetric; }
  bool overlayHotkeyEnabled() const { return prefs_.overlayHotkeyEnabled; }
  // The first-run onboarding was finished (stored under
  // "onboardingComplete"; false while the key is absent).
  bool onboardingComplete() const { return onboardingComplete_; }

  void setOverlaySize(OverlaySize v);
  void updateOverlaySize(OverlaySize v) { setOverlaySize(v); }
  void setAutoHideWhenHealthy(bool v);
  void setClickThrough(bool v);
  // Stored unclamped: the overlay clamps when it applies it.
  void setOverlayOpacity(double v);
  void setOverlayEnabled(bool v);
  void setOverlayShowInFullscreen(bool v);
  void setShowMenuBarPing(bool v);
  void setMenuBarMetric(MenuBarMetric v);
  void setOverlayHotkeyEnabled(bool v);
  void setOnboardingComplete(bool v);
  // Records the overlay's new origin; stored after the delay (or at quit
  // when still pending).
  void updateOverlayPosition(double x, double y);

 signals:
  void overlaySizeChanged();
  void autoHideWhenHealthyChanged();
  void clickThroughChanged();
  void overlayPositionChanged();
  void overlayOpacityChanged();
  void overlayEnabledChanged();
  void overlayShowInFullscreenChanged();
  void showMenuBarPingChanged();
  void menuBarMetricChanged();
  void overlayHotkeyEnabledChanged();
  void onboardingCompleteChanged();

 private:
  live::OverlayDefaults defaults_;
  std::unique_ptr<PositionSaver> positionSaver_;
  live::Preferences prefs_;
  bool onboardingComplete_ = false;
};

}  // namespace app::qt
