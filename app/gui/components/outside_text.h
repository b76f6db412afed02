// Outside text (an application's label, a network name) drawn on a line of
// ours keeps its own order without moving anything around it: it arrives
// isolated (util/bidi.h), and whatever cuts a text into pieces (elision,
// wrapping into lines) must not cut an isolate open. A piece that ends
// inside a right-to-left override would carry the override over our
// ellipsis; a line that starts inside one would lose it.
#pragma once

#include <QFontMetricsF>
#include <QString>

namespace app::gui {

// text[start, start + length) as a text of its own that reads as it did
// inside the whole: the isolates and overrides open where it starts are
// opened again before it, and those open where it ends are closed after it.
QString bidiPiece(const QString& text, qsizetype start, qsizetype length);

// `text` cut at its end to fit `width`, the ellipsis after every isolate or
// override the cut leaves open; `text` itself when it fits.
QString elidedKeepingOrder(const QFontMetricsF& metrics, const QString& text, double width);

// Outside text on its own: isolated, and elided as above.
QString elidedOutsideText(const QFontMetricsF& metrics, const QString& text, double width);

}  // namespace app::gui
