/*
 * Draws a session summary into an image and encodes it as PNG bytes. shareCardLayout measures the
 * texts and places the parts; renderShareCard calls it, paints the background, then fills the
 * returned rectangles from top to bottom. Both work in logical coordinates and build the same set
 * of fonts, so what is measured is what is drawn. Only the headline and the recommendation wrap,
 * and they share what height the other parts leave.
 */
#include "gui/session/share_card.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <algorithm>

#include "core/present/session/card.h"
#include "core/present/session/score.h"
#include "gui/components/outside_text.h"
#include "gui/components/to_qstring.h"
#include "gui/session/card_font.h"
#include "gui/session/score_ring.h"
#include "gui/theme/color.h"

namespace app::gui {

namespace {

constexpr double kPadding = 36;
constexpr double kGap = 24;
constexpr double kRing = 142;
constexpr double kRowGap = 28;
constexpr double kColumnGap = 8;
// Opaque sRGB 0.035, 0.055, 0.085: the card's base and the gradient's start.
const QColor kBase = QColor::fromRgbF(0.035f, 0.055f, 0.085f);


QColor white(double opacity) {
  QColor c(Qt::white);
  c.setAlphaF(static_cast<float>(opacity));
  return c;
}

// Layout and painting each make one of these. A size changed here reaches both, while a font set
// elsewhere would no longer fit the measured rectangles.
struct Fonts {
  QFont brand = sessionFont(16, QFont::Bold, 2);
  QFont eyebrow = sessionFont(12, QFont::DemiBold);
  QFont label = sessionFont(32, QFont::Bold);
  QFont headline = sessionFont(19, QFont::Medium);
  QFont figures = sessionFont(15, QFont::DemiBold);
  QFont recommendation = sessionFont(15, QFont::Normal);
};

double wrappedHeight(const QFont& f, double width, const QString& text) {
  if (text.isEmpty()) return 0;
  // The height of 1e6 is just a bound that no text reaches, so the width alone decides the
  // wrapping.
  return QFontMetricsF(f).boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap, text).height();
}


}  // namespace

ShareCardLayout shareCardLayout(const SessionSummary& s) {
  const Fonts fonts;
  // renderShareCard works out the same height for its header rectangle; the two must stay equal,
  // or the row below no longer starts 24 under the header.
  const double headerHeight =
      std::max(QFontMetricsF(fonts.brand).height(), QFontMetricsF(fonts.eyebrow).height());
  const double rowTop = kPadding + headerHeight + kGap;
  const double columnLeft = kPadding + kRing + kRowGap;
  // The column starts at 36 + 142 + 28 = 206 and is 720 - 36 - 206 = 478 wide.
  const double columnWidth = kShareCardWidth - kPadding - columnLeft;
  const double contentBottom = kShareCardHeight - kPadding;

  const double labelHeight = QFontMetricsF(fonts.label).height();
  const double figuresHeight = QFontMetricsF(fonts.figures).height();
  const double recommendationFull =
      wrappedHeight(fonts.recommendation, kShareCardWidth - 2 * kPadding, toQString(s.recommendation));
  // The headline gets what is left once the rest has its room.
  const double headlineRoom =
      std::max(0.0, contentBottom - rowTop - labelHeight - figuresHeight - 2 * kColumnGap - kGap -
                        std::min(recommendationFull, 2 * QFontMetricsF(fonts.recommendation).height()));
  const double headlineHeight =
      std::min(wrappedHeight(fonts.headline, columnWidth, toQString(s.headline)), headlineRoom);
  const double columnHeight = labelHeight + kColumnGap + headlineHeight + kColumnGap + figuresHeight;
  // The taller of ring and column sets the row's height and the other is centred in it: a column
  // of 100 beside the ring of 142 starts 21 lower.
  const double rowHeight = std::max(kRing, columnHeight);

  ShareCardLayout l;
  l.ring = QRectF(kPadding, rowTop + (rowHeight - kRing) / 2, kRing, kRing);
  double y = rowTop + (rowHeight - columnHeight) / 2;
  l.label = QRectF(columnLeft, y, columnWidth, labelHeight);
  y += labelHeight + kColumnGap;
  l.headline = QRectF(columnLeft, y, columnWidth, headlineHeight);
  y += headlineHeight + kColumnGap;
  l.figures = QRectF(columnLeft, y, columnWidth, figuresHeight);
  // The recommendation rests on the bottom padding unless that would push it into the row. With
  // the row ending at 222, a text of 40 starts at 344; one of 200 would start at 184, so it starts
  // at 246 and keeps 138.
  const double recommendationTop = std::max(rowTop + rowHeight + kGap, contentBottom - recommendationFull);
  l.recommendation = QRectF(kPadding, recommendationTop, kShareCardWidth - 2 * kPadding,
                            std::max(0.0, contentBottom - recommendationTop));
  return l;
}

QImage renderShareCard(const SessionSummary& s) {
  QImage image(kShareCardWidth * kShareCardScale, kShareCardHeight * kShareCardScale,
               QImage::Format_ARGB32_Premultiplied);
  // Set before the painter is made, so that painting uses 720 × 420 coordinates and the text gets
  // the full pixel density.
  image.setDevicePixelRatio(kShareCardScale);
  image.fill(kBase);

  const QColor cardColor = color(present::session::scoreToken(s));
  const QRectF card(0, 0, kShareCardWidth, kShareCardHeight);
  const Fonts fonts;
  const ShareCardLayout l = shareCardLayout(s);

  QPainter p(&image);
  p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
  QColor end = cardColor;
  // The gradient also fades in opacity, from 1 to 0.28, so the base filled in above shows through
  // more and more towards the bottom right.
  end.setAlphaF(0.28f);
  QLinearGradient gradient(card.topLeft(), card.bottomRight());
  gradient.setColorAt(0, kBase);
  gradient.setColorAt(1, end);
  p.fillRect(card, gradient);

  // Header.
  const double headerHeight =
      std::max(QFontMetricsF(fonts.brand).height(), QFontMetricsF(fonts.eyebrow).height());
  const QRectF header(kPadding, kPadding, kShareCardWidth - 2 * kPadding, headerHeight);
  p.setFont(fonts.brand);
  p.setPen(white(0.55));
  p.drawText(header, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("KORVANELLE"));
  p.setFont(fonts.eyebrow);
  p.setPen(white(0.45));
  p.drawText(header, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("PRIVATE SESSION RECAP"));

  paintScoreRing(p, l.ring, s);

  // Labels are data: drawn as plain text, elided rather than spilling over,
  // isolated so that their direction stays theirs.
  p.setFont(fonts.label);
  p.setPen(Qt::white);
  p.drawText(l.label, Qt::AlignLeft | Qt::AlignVCenter,
             elidedOutsideText(QFontMetricsF(fonts.label), toQString(s.appLabel), l.label.width()));
  // A headline taller than its rectangle is cut off here instead of running into the figures. The
  // restore lifts the clip again, without which the figures below would not show.
  p.save();
  p.setClipRect(l.headline);
  p.setFont(fonts.headline);
  p.setPen(white(0.78));
  p.drawText(l.headline, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, toQString(s.headline));
  p.restore();
  p.setFont(fonts.figures);
  p.setPen(cardColor);
  p.drawText(l.figures, Qt::AlignLeft | Qt::AlignVCenter,
             toQString(present::session::cardFiguresLine(s)));
  p.save();
  p.setClipRect(l.recommendation);
  p.setFont(fonts.recommendation);
  p.setPen(white(0.62));
  p.drawText(l.recommendation, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
             toQString(s.recommendation));
  p.restore();
  // Painting ends before the image is handed on, so no painter is still active on it.
  p.end();
  return image;
}

QByteArray encodePng(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");
  // On failure the bytes already written are dropped, so a caller gets a full PNG or nothing.
  if (!writer.write(image)) return {};
  return bytes;
}

}  // namespace app::gui
