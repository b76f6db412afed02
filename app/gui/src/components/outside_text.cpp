/*
 * Cuts text to a width first, then isolates what is left and appends the ellipsis outside the
 * isolate.
 */
#include "components/outside_text.h"

#include "util/bidi.h"

namespace app::gui {

QString elidedOutsideText(const QFontMetricsF& metrics, const QString& text, double width) {
  const QChar ellipsis(0x2026);
  QString shown = metrics.elidedText(text, Qt::ElideRight, width);
  // Text that fits comes back unchanged, so an ellipsis of its own is not taken for a cut.
  const bool cut = shown != text && shown.endsWith(ellipsis);
  if (cut) shown.chop(1);
  QString out = QString::fromStdString(zr::util::isolate(shown.toStdString()));
  if (cut) out += ellipsis;
  return out;
}

}  // namespace app::gui
