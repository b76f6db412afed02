// Drives the overlay panel from the live model: builds it when the user
// wants the overlay and destroys it when they switch it off; shows it, hides
// it while healthy under auto-hide, applies opacity and click-through on
// every pass; places it on its first show (the saved top-left, else the
// top-right corner of the screen under the cursor, inset 24), resizes it
// around its nearest corner when its layout changes, and saves its top-left
// when the user drops it (the model writes it 0.3 s after the last move).
//
// Each time it shows the panel and each time the desktop says another
// window may have been raised over it, it puts the panel back on top, or
// just beneath this application's own windows the user is dealing with
// (core/present/overlay/stacking.h).
//
// The controller, not the panel, listens to the model, so an auto-hidden
// overlay comes back the instant the state leaves healthy. Everything it
// connects for a panel has that panel as context and goes with it.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <optional>

#include "core/desktop/overlay_desktop.h"
#include "core/present/overlay/visibility.h"
#include "gui/components/animation_clock.h"

namespace app::qt {
class AppPreferences;
class LiveStatus;
}

namespace app::gui {

class OverlayPanel;

class OverlayController : public QObject {
  Q_OBJECT
 public:
  // Creates no window. `engine` and `desktop` must outlive the controller.
  OverlayController(qt::LiveStatus& live, qt::AppPreferences& prefs, desktop::OverlayDesktop& desktop,
                    AnimationClock clock = systemAnimationClock(), QObject* parent = nullptr);
  ~OverlayController() override;

  // Starts following the model's enabled switch (once), then builds and
  // shows the panel when the overlay is enabled.
  void start();
  // Destroys the panel and forgets its placement; the enabled switch is
  // still followed.
  void stop();
  // Brings the panel in line with the model.
  void applyVisibility();

  OverlayPanel* panel() const;
  bool placedInitially() const { return placedInitially_; }
  const std::optional<present::overlay::OverlayLayout>& lastAppliedLayout() const {
    return lastAppliedLayout_;
  }

  // How often Alt is polled while a click-through panel is shown, on a
  // desktop that does not tell when Alt goes down or up.
  static constexpr int kAltPollMs = 50;

 private:
  void onEnabledChanged();
  void ensurePanel();
  void refreshView();
  void scheduleRefresh();
  void placeInitially();
  void resizeToFit();
  void hide();
  void restack();
  // Follows Alt while a shown panel is click-through: told by the desktop,
  // else polled.
  void syncAltWatch();
  void stopAltWatch();
  void altChanged(bool held);

  qt::LiveStatus& live_;
  qt::AppPreferences& prefs_;
  desktop::OverlayDesktop& desktop_;
  AnimationClock clock_;
  QPointer<OverlayPanel> panel_;
  QPointer<QTimer> altPoll_;
  bool altWatched_ = false;
  bool lastAlt_ = false;
  bool enabledObserverArmed_ = false;
  bool placedInitially_ = false;
  bool refreshPending_ = false;
  std::optional<present::overlay::OverlayLayout> lastAppliedLayout_;
};

}  // namespace app::gui
