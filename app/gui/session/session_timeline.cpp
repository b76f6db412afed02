/*
 * Paints a recorded session as a strip and, in a second widget, the row of coloured dots and
 * labels that explains it. Both take the same SessionDetail through setDetail. The strip stores it
 * and works out its geometry anew at each paint, so a resize needs no extra step; the legend turns
 * it into entries at once, which sizing and painting then share.
 */
#include "gui/session/session_timeline.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "core/present/session/timeline.h"
#include "gui/components/panel_parts.h"
#include "gui/theme/color.h"
#include "gui/theme/font.h"

namespace app::gui {

using present::Token;

namespace {

constexpr double kLegendPx = 9.5;
constexpr int kLegendDot = 5;
constexpr int kLegendDotGap = 4;
constexpr int kLegendSpacing = 12;

}  // namespace

SessionTimeline::SessionTimeline(QWidget* parent) : QWidget(parent) {
  setFixedHeight(kHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SessionTimeline::setDetail(const SessionDetail& detail) {
  if (detail == detail_) return;
  detail_ = detail;
  update();
}

void SessionTimeline::paintEvent(QPaintEvent*) {
  const auto g = present::session::timelineGeometry(detail_, width(), height());
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(rect()), kRadius, kRadius);
  // The clip stays on for the whole paint, so the fill, the spans and the bars all end at the
  // rounded corners.
  p.setClipPath(clip);
  p.fillRect(rect(), color(Token::fill04));

  const QColor span = color(present::Paint{Token::redSoft, 0.12});
  for (const auto& s : g.incidents) p.fillRect(QRectF(s.x, 0, s.width, height()), span);

  p.setBrush(Qt::NoBrush);
  for (const auto& run : g.lines) {
    if (run.size() == 1) {
      // One answered sample between gaps: a dot, as wide as the line.
      p.setPen(QPen(color(Token::green), 2, Qt::SolidLine, Qt::RoundCap));
      p.drawPoint(QPointF(run.front().x, run.front().y));
      continue;
    }
    // Each run is a path of its own, so no line crosses a gap. Flat caps end it exactly at its
    // outer samples, where round ones would reach 1 px into the gap.
    QPainterPath line(QPointF(run.front().x, run.front().y));
    for (size_t i = 1; i < run.size(); ++i) line.lineTo(run[i].x, run[i].y);
    p.setPen(QPen(color(Token::green), 2, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    p.drawPath(line);
  }

  const QColor amber = color(Token::amber);
  // x is the bar's left edge: x = 75 covers 75 to 77. Drawn last, the bars lie over the line.
  for (double x : g.markers) p.fillRect(QRectF(x, 0, 2, height()), amber);
}

TimelineLegend::TimelineLegend(QWidget* parent) : QWidget(parent) {
  setFont(pixelFont(kLegendPx));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TimelineLegend::setDetail(const SessionDetail& detail) {
  entries_.clear();
  for (const auto& e : present::session::timelineLegend(detail))
    entries_.push_back({toQString(e.label), color(e.token)});
  // The labels decide sizeHint, so the layout has to ask for it again.
  updateGeometry();
  update();
}

QStringList TimelineLegend::labels() const {
  QStringList out;
  for (const auto& e : entries_) out << e.label;
  return out;
}

QSize TimelineLegend::sizeHint() const {
  QFontMetricsF metrics(font());
  double width = 0;
  // An entry takes 5 + 4 + its text + 12, the last one too: a 40 px label needs 61.
  for (const auto& e : entries_)
    width += kLegendDot + kLegendDotGap + metrics.horizontalAdvance(e.label) + kLegendSpacing;
  return QSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(metrics.height())));
}

void TimelineLegend::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QFontMetricsF metrics(font());
  p.setFont(font());
  double x = 0;
  const double mid = height() / 2.0;
  for (const auto& e : entries_) {
    p.setPen(Qt::NoPen);
    p.setBrush(e.color);
    p.drawEllipse(QRectF(x, mid - kLegendDot / 2.0, kLegendDot, kLegendDot));
    x += kLegendDot + kLegendDotGap;
    p.setPen(color(Token::textFaint));
    // drawText takes the baseline, not the top: with a widget and a font both 12 high and an
    // ascent of 9, it is 6 - 6 + 9 = 9.
    p.drawText(QPointF(x, mid - metrics.height() / 2 + metrics.ascent()), e.label);
    x += metrics.horizontalAdvance(e.label) + kLegendSpacing;
  }
}

}  // namespace app::gui
