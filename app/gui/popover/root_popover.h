// The popover's content: onboarding until it has been finished once, then
// the navigation view, exactly 324 pixels wide with a height that follows
// what it shows.
//
// The navigation view is the Now panel while the route stack is empty;
// otherwise the last route's panel under a PanelHeader (title and back
// button) and a divider, framed to exactly pushedPanelHeight so the
// popover keeps the Now panel's size while the user moves between panels.
// The stack belongs to this object and so survives closing and reopening
// the popover; only the header's back button pops it. A route's panel is
// built afresh whenever its route becomes the last one (never cached), and
// nothing is rebuilt on a model change: the panels follow the model in
// place.
//
// naturalHeightChanged() fires (after Qt laid the content out) whenever the
// height the content needs changes: a section shown or hidden, a panel
// pushed or popped, a text rewrapped. A window around it re-fits on it.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

#include "gui/navigation/panel_context.h"
#include "gui/navigation/route_stack.h"

namespace app::qt {
class AppPreferences;
class EngineClient;
}

namespace app::gui {

class PanelHeader;

namespace popover {

class NowPanel;
class OnboardingView;

class RootPopover : public QWidget {
  Q_OBJECT
  // The most the window around it may show (0: no limit known); a pushed
  // panel fits within it and scrolls. Set by the window (PopoverHost).
  Q_PROPERTY(int availableHeight READ availableHeight WRITE setAvailableHeight)

 public:
  // popover: the tray's popup, with onboarding first. window: the content
  // shown in an ordinary window (--open-route), never onboarding.
  enum class Mode { popover, window };

  struct Hooks {
    // Onboarding's "Enable": must return at once.
    std::function<void()> requestNotificationPermission;
    // "Quit Korvanelle"; quits the application when empty.
    std::function<void()> quit;
    // The overlay's quick settings for the Now panel; none when empty.
    std::function<QWidget*(qt::AppPreferences&)> makeOverlaySection;
  };

  // `routes` is the stack to start with (a window opened on one route).
  RootPopover(qt::EngineClient& engine, AppServices services, Hooks hooks, Mode mode,
              std::vector<present::popover::Route> routes = {}, QWidget* parent = nullptr);
  ~RootPopover() override;

  RouteStack& path() { return path_; }
  Mode mode() const { return mode_; }

  // What is shown now; null when it is something else.
  OnboardingView* onboarding() const;
  NowPanel* nowPanel() const;
  PanelHeader* panelHeader() const;
  // The pushed panel (as buildPanel made it) and the frame that holds it.
  QWidget* destination() const;
  QWidget* destinationFrame() const;

  // The Now panel's last measured height (0 until it was shown once), the
  // header's (44 until one was measured), and the pushed panel's from both.
  int rootPanelHeight() const { return rootPanelHeight_; }
  int panelHeaderHeight() const { return panelHeaderHeight_; }
  int pushedPanelHeight() const;
  int availableHeight() const { return availableHeight_; }
  void setAvailableHeight(int height);

  // The height the content needs at its width.
  int naturalHeight() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 signals:
  void naturalHeightChanged(int height);

 protected:
  bool event(QEvent* event) override;

 private:
  void rebuild();
  QWidget* buildNavigationView();
  QWidget* buildPushed(const present::popover::Route& route);
  void updateHeaderTitle();
  void measure();
  void quit();

  qt::EngineClient& engine_;
  RouteStack path_;
  PanelContext context_;
  Hooks hooks_;
  Mode mode_;
  QPointer<QWidget> view_;
  QPointer<OnboardingView> onboarding_;
  QPointer<NowPanel> now_;
  QPointer<PanelHeader> header_;
  QPointer<QWidget> destination_;
  QPointer<QWidget> frame_;
  int rootPanelHeight_ = 0;
  int panelHeaderHeight_ = 44;
  int availableHeight_ = 0;
  int lastNaturalHeight_ = -1;
};

}  // namespace popover
}  // namespace app::gui
