#include "gui/history/incident_list.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "core/present/history/rows.h"
#include "gui/components/panel_parts.h"
#include "gui/theme/color.h"
#include "gui/theme/symbols.h"

namespace app::gui {

using present::Token;

namespace {

constexpr int kGap = 10;
constexpr int kLineGap = 4;
constexpr double kRadius = 10;
constexpr double kChevronPx = 11;
constexpr double kBadgePadH = 5, kBadgePadV = 2;

}  // namespace

IncidentList::IncidentList(std::function<uint64_t()> nowMs, TimeTextFactory timeText,
                           QWidget* parent)
    : DatedRowList(std::move(nowMs), std::move(timeText), parent),
      title_(pixelFont(12.5, Weight::semibold)),
      badge_(pixelFont(8, Weight::bold)),
      range_(monoPixelFont(10.5)),
      summary_(pixelFont(10.5)) {
  const QFontMetricsF t(title_), r(range_), s(summary_);
  const double text = t.height() + kLineGap + r.height() + kLineGap + s.height();
  setRowMetrics(static_cast<int>(std::ceil(text)) + 2 * kPadV, 6);
  setAccessibleName(QStringLiteral("Incidents"));
}

QRectF IncidentList::iconRect(int row) const {
  const QRect box = rowRect(row);
  return QRectF(box.left() + kPadH, box.top() + kPadV + 1, kIcon, kIcon);
}

void IncidentList::paintRow(QPainter& p, int row, const QRectF& box, bool lit) {
  const Incident& incident = item(row);
  const QColor dot = color(present::history::incidentDotToken(incident));

  p.setPen(Qt::NoPen);
  p.setBrush(color(lit ? Token::fill10 : Token::fill04));
  p.drawRoundedRect(box, kRadius, kRadius);

  const QRectF icon = iconRect(row);
  QColor iconFill = dot;
  iconFill.setAlphaF(0.14f);
  p.setBrush(iconFill);
  p.drawEllipse(icon);
  paintSymbol(p, icon, present::history::incidentSymbol(incident.classification), dot, 11,
              Weight::semibold);

  const int chevron = symbolExtent(kChevronPx);
  const QRectF chevronBox(box.right() - kPadH - chevron, box.top() + kPadV + 10, chevron, chevron);
  paintSymbol(p, chevronBox, "chevron.right", color(Token::textFaintest), kChevronPx,
              Weight::semibold);

  const double left = icon.right() + kGap;
  const double width = std::max(0.0, chevronBox.left() - kGap - left);
  const QFontMetricsF t(title_), b(badge_), r(range_), s(summary_);
  double y = box.top() + kPadV;

  // Line 1: the title, then "ONGOING" on a red capsule.
  const QString badgeText = QStringLiteral("ONGOING");
  const double badgeWidth =
      incident.isOngoing() ? b.horizontalAdvance(badgeText) + 2 * kBadgePadH + 6 : 0;
  const QString title =
      elided(t, toQString(present::history::incidentTitle(incident.classification)),
             width - badgeWidth, QRectF(left, y, width - badgeWidth, t.height()));
  p.setFont(title_);
  p.setPen(color(Token::textPrimary));
  p.drawText(QPointF(left, y + t.ascent()), title);
  if (incident.isOngoing()) {
    const double h = b.height() + 2 * kBadgePadV;
    const QRectF capsule(left + t.horizontalAdvance(title) + 6, y + (t.height() - h) / 2,
                         badgeWidth - 6, h);
    QColor fill = color(Token::red);
    fill.setAlphaF(0.1f);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(capsule, h / 2, h / 2);
    p.setFont(badge_);
    p.setPen(color(Token::red));
    p.drawText(capsule, Qt::AlignCenter, badgeText);
  }
  y += t.height() + kLineGap;

  const std::string range =
      present::history::incidentTimeRange(incident, nowMs(), timeText());
  p.setFont(range_);
  p.setPen(color(Token::textSecondary));
  p.drawText(QPointF(left, y + r.ascent()),
             elided(r, QString::fromStdString(range), width, QRectF(left, y, width, r.height())));
  y += r.height() + kLineGap;

  p.setFont(summary_);
  p.setPen(color(Token::textLabel));
  p.drawText(QPointF(left, y + s.ascent()),
             elided(s, QString::fromStdString(present::history::metricSummary(incident)), width,
                    QRectF(left, y, width, s.height())));
}

}  // namespace app::gui
