/*
 * Keeps the routes in a vector whose back is the top, and signals after the change, so a listener
 * reads the new state.
 */
#include "gui/navigation/route_stack.h"

namespace app::gui {

std::optional<RouteStack::Route> RouteStack::top() const {
  if (routes_.empty()) return std::nullopt;
  return routes_.back();
}

void RouteStack::push(Route route) {
  routes_.push_back(std::move(route));
  emit changed();
}

void RouteStack::pop() {
  if (routes_.empty()) return;
  routes_.pop_back();
  emit changed();
}

void RouteStack::reset(std::vector<Route> routes) {
  routes_ = std::move(routes);
  emit changed();
}

}  // namespace app::gui
