/*
 * Turns a view's Show and Hide events into callback calls. Events, the initial state and
 * destruction all go through set(), which drops repeats, so the callback sees alternating values
 * that begin with true.
 */
#include "qt/live/shown_watch.h"

#include <QEvent>

#include <utility>

namespace app::qt {

void ShownWatch::attach(QObject* view, bool shownNow, std::function<void(bool)> shown) {
  auto* watch = new ShownWatch(view, std::move(shown));
  view->installEventFilter(watch);
  if (shownNow) watch->set(true);
}

ShownWatch::ShownWatch(QObject* view, std::function<void(bool)> shown)
    : QObject(view), shown_(std::move(shown)) {}

ShownWatch::~ShownWatch() { set(false); }

bool ShownWatch::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parent()) {
    if (event->type() == QEvent::Show) set(true);
    if (event->type() == QEvent::Hide) set(false);
  }
  // False leaves the event to the view itself.
  return false;
}

void ShownWatch::set(bool shown) {
  if (shown == isShown_) return;
  isShown_ = shown;
  if (shown_) shown_(shown);
}

}  // namespace app::qt
