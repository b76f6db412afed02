// The share card: a 720 × 420 picture of a session (product name, score
// ring, label, headline, figures, recommendation) rendered at twice its
// size into a 1440 × 840 image and saved as PNG. Painted with QtGui alone,
// so it renders offscreen with no display (a QGuiApplication must exist,
// for the fonts).
//
// The card is opaque: an opaque base lies under the gradient, so no corner
// of the PNG is see-through. A session without enough data gets the no-data
// grey and em-dash figures rather than a red card claiming "0% stable".
#pragma once

#include <QByteArray>
#include <QImage>
#include <QRectF>

#include "core/appmodel/types.h"

namespace app::gui {

inline constexpr int kShareCardWidth = 720;   // logical
inline constexpr int kShareCardHeight = 420;  // logical
inline constexpr int kShareCardScale = 2;

// Where the card places its parts, in logical coordinates.
struct ShareCardLayout {
  QRectF ring;            // 142 × 142
  QRectF label, headline, figures, recommendation;
};
ShareCardLayout shareCardLayout(const SessionSummary& s);

// 1440 × 840, device pixel ratio 2, premultiplied ARGB with every pixel opaque.
QImage renderShareCard(const SessionSummary& s);

// PNG bytes of `image`; empty when encoding fails.
QByteArray encodePng(const QImage& image);

}  // namespace app::gui
