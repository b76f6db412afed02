/*
 * Wraps Qt's epoch time in a callable that reads it afresh each call.
 */
#include "gui/components/animation_clock.h"

#include <QDateTime>

namespace app::gui {

AnimationClock systemAnimationClock() {
  return [] { return static_cast<int64_t>(QDateTime::currentMSecsSinceEpoch()); };
}

}  // namespace app::gui
