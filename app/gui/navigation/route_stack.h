// A host's stack of routes (the popover's, or the Incidents window's). Panels
// push by appending; only a header's back button pops. The host shows the
// panel of the last route and builds it anew whenever that route becomes the
// last one again.
#pragma once

#include <QObject>
#include <optional>
#include <vector>

#include "core/present/popover/route.h"

namespace app::gui {

class RouteStack : public QObject {
  Q_OBJECT
 public:
  using Route = present::popover::Route;

  explicit RouteStack(QObject* parent = nullptr) : QObject(parent) {}

  const std::vector<Route>& routes() const { return routes_; }
  bool empty() const { return routes_.empty(); }
  std::optional<Route> top() const;

  void push(Route route);
  // Removes the last route; nothing when empty.
  void pop();
  // Replaces the whole stack (the command line's route, tests).
  void reset(std::vector<Route> routes);

 signals:
  // After every push, pop or reset: the last route (if any) is to be shown.
  void changed();

 private:
  std::vector<Route> routes_;
};

}  // namespace app::gui
