// Follows whether a view is on screen from its Show and Hide events: a
// window that hides sends Hide to every shown child, so a panel inside a
// closed popover counts as hidden. Lives as the view's child and goes with
// it; a view destroyed while shown counts as hidden then.
#pragma once

#include <QObject>

#include <functional>

namespace app::qt {

class ShownWatch : public QObject {
 public:
  // Calls `shown(true)` each time `view` comes on screen and `shown(false)`
  // each time it leaves, starting from `shownNow` (true calls it at once).
  static void attach(QObject* view, bool shownNow, std::function<void(bool)> shown);
  ~ShownWatch() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  ShownWatch(QObject* view, std::function<void(bool)> shown);
  void set(bool shown);

  std::function<void(bool)> shown_;
  bool isShown_ = false;
};

}  // namespace app::qt
