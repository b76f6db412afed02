#include "gui/history/session_list.h"

#include <QFontMetricsF>
#include <QPainter>

#include "core/present/history/rows.h"
#include "core/present/session/score.h"
#include "gui/components/panel_parts.h"
#include "gui/theme/color.h"
#include "gui/theme/symbols.h"
#include "util/bidi.h"

namespace app::gui {

using present::Token;

namespace {

constexpr int kGap = 11;
constexpr double kRadius = 10;
constexpr double kBadgeRadius = 9;
constexpr double kChevronPx = 10;

}  // namespace

SessionList::SessionList(std::function<uint64_t()> nowMs, TimeTextFactory timeText,
                         QWidget* parent)
    : DatedRowList(std::move(nowMs), std::move(timeText), parent),
      title_(pixelFont(12.5, Weight::semibold)),
      live_(pixelFont(8, Weight::bold)),
      subtitle_(pixelFont(10.5)),
      score_(pixelFont(17, Weight::bold)) {
  setRowMetrics(kBadge + 2 * kPadV, 5);
  setAccessibleName(QStringLiteral("Sessions"));
}

QRectF SessionList::badgeRect(int row) const {
  const QRect box = rowRect(row);
  return QRectF(box.left() + kPadH, box.center().y() + 0.5 - kBadge / 2.0, kBadge, kBadge);
}

void SessionList::paintRow(QPainter& p, int row, const QRectF& box, bool lit) {
  const SessionSummary& s = item(row);
  const QColor tint = color(present::session::scoreToken(s));

  p.setPen(Qt::NoPen);
  p.setBrush(color(lit ? Token::fill10 : Token::fill04));
  p.drawRoundedRect(box, kRadius, kRadius);

  const QRectF badge = badgeRect(row);
  QColor badgeFill = tint;
  badgeFill.setAlphaF(0.12f);
  p.setBrush(badgeFill);
  p.drawRoundedRect(badge, kBadgeRadius, kBadgeRadius);
  paintSymbol(p, badge, present::session::activitySymbol(s.kind), tint, 14, Weight::semibold);

  // Right edge: chevron, then the score.
  const int chevron = symbolExtent(kChevronPx);
  const QRectF chevronBox(box.right() - kPadH - chevron, box.center().y() - chevron / 2.0, chevron,
                          chevron);
  paintSymbol(p, chevronBox, "chevron.right", color(Token::textFaintest), kChevronPx,
              Weight::semibold);
  const QString score = QString::fromStdString(present::session::scoreText(s));
  const QFontMetricsF scoreMetrics(score_);
  const double scoreWidth = scoreMetrics.horizontalAdvance(score);
  const double scoreRight = chevronBox.left() - kGap;
  p.setFont(score_);
  p.setPen(tint);
  p.drawText(QPointF(scoreRight - scoreWidth,
                     box.center().y() - scoreMetrics.height() / 2 + scoreMetrics.ascent()),
             score);

  // The text column between the badge and the score.
  const double left = badge.right() + kGap;
  const double right = scoreRight - scoreWidth - kGap;
  const double width = std::max(0.0, right - left);
  const QFontMetricsF titleMetrics(title_), liveMetrics(live_), subMetrics(subtitle_);
  const double top = box.center().y() - (titleMetrics.height() + 2 + subMetrics.height()) / 2;

  const QString live = QStringLiteral("LIVE");
  const double liveWidth = s.isActive() ? liveMetrics.horizontalAdvance(live) + 5 : 0;
  // The label is outside text: isolated before it is cut (whole in the
  // tooltip when it is).
  const QString label =
      elided(titleMetrics, QString::fromStdString(zr::util::isolate(s.appLabel)), width - liveWidth,
             QRectF(left, top, width - liveWidth, titleMetrics.height()));
  p.setFont(title_);
  p.setPen(color(Token::textPrimary));
  p.drawText(QPointF(left, top + titleMetrics.ascent()), label);
  if (s.isActive()) {
    p.setFont(live_);
    p.setPen(color(Token::green));
    const double x = left + titleMetrics.horizontalAdvance(label) + 5;
    const double mid = top + titleMetrics.height() / 2;
    p.drawText(QPointF(x, mid - liveMetrics.height() / 2 + liveMetrics.ascent()), live);
  }

  const QString subtitle = QString::fromStdString(
      present::history::sessionSubtitle(s, nowMs(), timeText()));
  p.setFont(subtitle_);
  p.setPen(color(Token::textLabel));
  const double subTop = top + titleMetrics.height() + 2;
  p.drawText(QPointF(left, subTop + subMetrics.ascent()),
             elided(subMetrics, subtitle, width, QRectF(left, subTop, width, subMetrics.height())));
}

}  // namespace app::gui
