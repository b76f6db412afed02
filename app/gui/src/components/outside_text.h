// Outside text (an application's label, a network name) drawn on a line of
// ours: elided to the room it has and isolated (util/bidi.h), so that a
// right-to-left label or one holding direction controls keeps its own order
// without moving the ellipsis, or anything drawn after it, to its far side.
#pragma once

#include <QFontMetricsF>
#include <QString>

namespace app::gui {

// `text` isolated and, when it does not fit `width`, cut with "…" after the
// isolate.
QString elidedOutsideText(const QFontMetricsF& metrics, const QString& text, double width);

}  // namespace app::gui
