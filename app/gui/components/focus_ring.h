// The keyboard focus ring every control of the application draws: a
// two-pixel line of the accent colour just inside the control's outline,
// plain on the dark panel whatever the control's own fill. Controls take
// the focus from Tab (not from a click), so the ring marks where the keys
// go, not where the pointer last was.
#pragma once

#include <QColor>
#include <QRectF>

class QPainter;
class QWidget;

namespace app::gui {

inline constexpr double kFocusRingWidth = 2;

// Whether `widget` shows its ring now: it has the keyboard focus.
bool showsFocusRing(const QWidget* widget);

// Strokes the ring inside `outline` (a rounded rectangle of `radius`; a
// circle when the radius is half the side). The painter's pen and brush
// are left as they were.
void paintFocusRing(QPainter& painter, const QRectF& outline, double radius);
// The same in another colour, for a control filled with the accent itself.
void paintFocusRing(QPainter& painter, const QRectF& outline, double radius, const QColor& ring);

}  // namespace app::gui
