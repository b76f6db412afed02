// The score ring of a recorded session, shared by the recap and the share
// card: a faint track, the arc from the top clockwise to score / 100 (none
// without enough data), the score (or an em dash) over "SCORE" in the
// centre. It fills the square frame it is given.
#pragma once

#include <QPainter>
#include <QRectF>

#include "core/appmodel/types.h"

namespace app::gui {

inline constexpr double kScoreRingStroke = 8;

void paintScoreRing(QPainter& p, const QRectF& frame, const SessionSummary& s);

// The ring alone, without the texts: a track of the score's colour at
// `trackOpacity`, the arc from the top clockwise over the ring fraction
// with round caps, both `stroke` wide and inside `frame`. The Now panel's
// recap card draws it smaller, with its own figure in the middle.
void paintScoreArc(QPainter& p, const QRectF& frame, const SessionSummary& s, double stroke,
                   double trackOpacity);

}  // namespace app::gui
