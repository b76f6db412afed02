// The Incidents window: one small floating window, "Korvanelle — Incidents",
// that shows the history and, under a header with a back button, the
// incident or session picked from it. Notification clicks open it.
//
// The window is made on the first show() and kept for the life of the
// application, with its own route stack: closing it only hides it, and the
// next show() brings back the same window at its last place and size,
// showing what it showed. It is centred only when made. Closing it never
// ends the application. Bringing it forward happens in a queued call, after
// the show() that asked has returned.
#pragma once

#include <QObject>
#include <QPointer>
#include <memory>

#include "gui/navigation/panel_context.h"
#include "gui/navigation/route_stack.h"

class QVBoxLayout;

namespace app::qt {
class EngineClient;
}

namespace app::gui {

class PanelHeader;

class IncidentsWindow : public QObject {
  Q_OBJECT
 public:
  // Keeps the model and the services; makes no window yet.
  IncidentsWindow(qt::EngineClient& engine, AppServices services, QObject* parent = nullptr);
  ~IncidentsWindow() override;

  // Makes the window on the first call, then brings it forward.
  void show();

  // Null until the first show().
  QWidget* window() const;
  RouteStack& path() { return path_; }
  // The panel shown now (null before the first show()).
  QWidget* panel() const;
  PanelHeader* header() const;

  static constexpr int kWidth = 324;
  static constexpr int kHeight = 460;
  static constexpr int kMinHeight = 320;

 signals:
  // After the window was brought forward (for tests and the harness).
  void shown();

 private:
  class Root;

  qt::EngineClient& engine_;
  AppServices services_;
  RouteStack path_;
  std::unique_ptr<Root> root_;
};

}  // namespace app::gui
