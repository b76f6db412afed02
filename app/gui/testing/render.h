// Offscreen rendering for widget tests and the component gallery: lay a
// widget out at a size without a screen and draw it over the popover's
// background into an image.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QSize>
#include <functional>

class QWidget;

namespace app::gui::testing {

// The popover's background as an opaque colour (its 94 % over black would
// depend on the desktop behind it).
QColor popoverBackground();

// Shows `widget` without putting it on a screen, resizes it to `size` when
// given, and runs the queued layout work.
void settle(QWidget& widget, QSize size = {});

// settle(), then renders the widget and its children over `background` at
// the device pixel ratio `dpr`. The image's pixels are size × dpr.
QImage render(QWidget& widget, QSize size, qreal dpr = 1,
              const QColor& background = popoverBackground());

// Runs the event loop until `done` holds or `timeoutMs` passes; returns
// whether it held. Tests wait for conditions, never for fixed times.
bool waitFor(const std::function<bool()>& done, int timeoutMs = 30000);

// How many pixels of `image` inside `area` (logical pixels) are near `color`.
int countNear(const QImage& image, const QRect& area, const QColor& color, int tolerance = 3);

// `top`, with its alpha, painted over the opaque `base`: the colour a
// translucent fill shows on the panel.
QColor over(const QColor& top, const QColor& base = popoverBackground());

// Whether two colours match channel by channel within `tolerance`.
bool near(const QColor& a, const QColor& b, int tolerance = 3);

// Saves `image` as NAME.png in the folder KORVANELLE_SCREENSHOT_DIR names,
// for looking at; nothing when it names none.
void keepShot(const QImage& image, const QString& name);

}  // namespace app::gui::testing
