/*
 * Paints the score ring straight onto a caller's painter and keeps no state between calls.
 * paintScoreRing has paintScoreArc draw the track and arc, then centres two lines of text over
 * them. Each saves and restores the painter, so the caller's pen, brush and font survive.
 */
#include "gui/session/score_ring.h"

#include <QFont>
#include <QFontMetricsF>

#include "core/present/session/score.h"
#include "gui/session/card_font.h"
#include "gui/theme/color.h"

namespace app::gui {

void paintScoreArc(QPainter& p, const QRectF& frame, const SessionSummary& s, double stroke,
                   double trackOpacity) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const QColor ring = color(present::session::scoreToken(s));
  const double half = stroke / 2;
  // The pen is centred on the circle, so insetting by half the stroke keeps it inside: an 82 px
  // frame with stroke 8 gives a 74 px circle.
  const QRectF circle = frame.adjusted(half, half, -half, -half);

  QColor track = ring;
  track.setAlphaF(static_cast<float>(track.alphaF() * trackOpacity));
  p.setPen(QPen(track, stroke));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(circle);

  const double fraction = present::session::ringFraction(s);
  // A zero arc is skipped, as its round cap could still leave a dot. A fraction of 0.87 sweeps
  // 5011 of the 5760 steps.
  if (fraction > 0) {
    p.setPen(QPen(ring, stroke, Qt::SolidLine, Qt::RoundCap));
    // From twelve o'clock, clockwise (Qt counts angles anticlockwise in 1/16°).
    p.drawArc(circle, 90 * 16, -qRound(fraction * 360 * 16));
  }
  p.restore();
}

void paintScoreRing(QPainter& p, const QRectF& frame, const SessionSummary& s) {
  paintScoreArc(p, frame, s, kScoreRingStroke, 0.13);
  p.save();
  const QFont scoreFont = sessionFont(27, QFont::Bold);
  const QFont labelFont = sessionFont(7.5, QFont::Bold, 0.5);
  const QFontMetricsF scoreMetrics(scoreFont), labelMetrics(labelFont);
  // The label is pulled up 1 px under the score, and the pair is centred as one block.
  const double height = scoreMetrics.height() - 1 + labelMetrics.height();
  const double top = frame.center().y() - height / 2;
  p.setFont(scoreFont);
  p.setPen(color(present::Token::textPrimary));
  p.drawText(QRectF(frame.left(), top, frame.width(), scoreMetrics.height()), Qt::AlignCenter,
             QString::fromStdString(present::session::scoreText(s)));
  p.setFont(labelFont);
  p.setPen(color(present::Token::textFaint));
  p.drawText(QRectF(frame.left(), top + scoreMetrics.height() - 1, frame.width(),
                    labelMetrics.height()),
             Qt::AlignCenter, QStringLiteral("SCORE"));
  p.restore();
}

}  // namespace app::gui
