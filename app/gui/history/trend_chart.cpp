/*
 * Turns an incident into a small picture: setDetail() stores it and asks for a repaint, and
 * paintEvent() has lossChart() work out the geometry for the current size, so a resize needs no
 * cached points.
 */
#include "gui/history/trend_chart.h"

#include <QPainter>
#include <QPainterPath>

#include "core/present/history/incident_detail.h"
#include "gui/theme/color.h"

namespace app::gui {

IncidentTrendChart::IncidentTrendChart(QWidget* parent) : QWidget(parent) {
  setFixedHeight(kHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void IncidentTrendChart::setDetail(const IncidentDetail& detail) {
  // An equal detail costs no repaint.
  if (detail == detail_) return;
  detail_ = detail;
  update();
}

void IncidentTrendChart::paintEvent(QPaintEvent*) {
  const auto chart = present::history::lossChart(detail_, width(), height());
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (chart.band) {
    const auto& b = *chart.band;
    p.fillRect(QRectF(b.x, b.y, b.width, b.height), color(present::redTint(0.14)));
  }
  // Drawn after the band, so the line lies on top of it; a single point gives a path without a
  // segment.
  if (chart.drawLine && !chart.points.empty()) {
    QPainterPath line(QPointF(chart.points.front().x, chart.points.front().y));
    for (size_t i = 1; i < chart.points.size(); ++i)
      line.lineTo(chart.points[i].x, chart.points[i].y);
    QPen pen(color(present::Token::red), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(line);
  }
}

}  // namespace app::gui
