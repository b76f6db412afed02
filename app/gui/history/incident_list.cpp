/*
 * Draws recorded incidents as three-line rows and gives each a one-line description. The list
 * creates one set of dated rows and hands it to both the view and the delegate, so they read the
 * same incidents and the same clock. The delegate fixes the row height from its fonts once, then
 * works out positions afresh from the row's box whenever it paints or is asked for its lines. Both
 * go through layOut, which keeps the reported text boxes on top of the drawn ones.
 */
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
// Shared by the description, the width measurement and the drawing, so the capsule fits the word
// drawn in it.
const QString kOngoing = QStringLiteral("ONGOING");

// Joins the parts with commas, as in "Local network issue, ONGOING, Today · 22:11:45 → now, In
// progress · 13% peak loss · 180 ms". An ended incident has no second part.
QString describe(const Incident& incident, uint64_t nowMs, const present::TimeText& time) {
  QStringList parts{toQString(present::history::incidentTitle(incident.classification))};
  if (incident.isOngoing()) parts << kOngoing;
  parts << QString::fromStdString(present::history::incidentTimeRange(incident, nowMs, time))
        << QString::fromStdString(present::history::metricSummary(incident));
  return parts.join(QStringLiteral(", "));
}

// The one place that positions the icon: painting, the start of the text column and iconRect
// depend on it.
QRectF iconIn(const QRectF& box) {
  return QRectF(box.left() + IncidentList::kPadH, box.top() + IncidentList::kPadV + 1,
                IncidentList::kIcon, IncidentList::kIcon);
}

class IncidentDelegate : public RowDelegate {
 public:
  explicit IncidentDelegate(const DatedRows<Incident>& rows)
      : rows_(rows),
        title_(pixelFont(12.5, Weight::semibold)),
        badge_(pixelFont(8, Weight::bold)),
        range_(monoPixelFont(10.5)),
        summary_(pixelFont(10.5)) {
    // The same heights and gaps that layOut steps through; a line added there must be added here
    // too.
    const QFontMetricsF t(title_), r(range_), s(summary_);
    const double text = t.height() + kLineGap + r.height() + kLineGap + s.height();
    // Rounded up so a fractional height cannot cut the last line: 47.3 px of text gives 48 + 18 =
    // 66.
    setRowMetrics(static_cast<int>(std::ceil(text)) + 2 * IncidentList::kPadV, 6);
  }

 protected:
  // Line 1: the title, then "ONGOING" on a red capsule; line 2 the time
  // range; line 3 the figures.
  struct Layout {
    // The badge is meaningful only for an ongoing incident; otherwise its width comes out as -6,
    // and paintRow does not use it.
    QRectF chevron, badge;
    Line title, range, summary;
  };

  Layout layOut(const Incident& incident, const QRectF& box) const {
    Layout out;
    const int chevron = symbolExtent(kChevronPx);
    out.chevron = QRectF(box.right() - IncidentList::kPadH - chevron,
                         box.top() + IncidentList::kPadV + 10, chevron, chevron);
    const double left = iconIn(box).right() + kGap;
    // For a box 300 wide from 0, the text starts at 50. With a chevron of 12 it ends at 278 - 10,
    // leaving 218. A very narrow box gives 0 instead of a negative width.
    const double width = std::max(0.0, out.chevron.left() - kGap - left);
    const QFontMetricsF t(title_), b(badge_), r(range_), s(summary_);
    double y = box.top() + IncidentList::kPadV;

    // Holds the capsule and the 6 px before it. If the word is 40 wide, 56 is taken from the title
    // and the capsule gets 50, so a title that fills its space still leaves the capsule inside the
    // column.
    const double badgeWidth =
        incident.isOngoing() ? b.horizontalAdvance(kOngoing) + 2 * kBadgePadH + 6 : 0;
    out.title = line(t, toQString(present::history::incidentTitle(incident.classification)),
                     QRectF(left, y, width - badgeWidth, t.height()));
    const double h = b.height() + 2 * kBadgePadV;
    // Measured from the title as shown, so the capsule follows a shortened title closely.
    out.badge = QRectF(left + t.horizontalAdvance(out.title.shown) + 6, y + (t.height() - h) / 2,
                       badgeWidth - 6, h);
    y += t.height() + kLineGap;
    out.range = line(r,
                     QString::fromStdString(present::history::incidentTimeRange(
                         incident, rows_.nowMs(), rows_.timeText())),
                     QRectF(left, y, width, r.height()));
    y += r.height() + kLineGap;
    out.summary = line(s, QString::fromStdString(present::history::metricSummary(incident)),
                       QRectF(left, y, width, s.height()));
    return out;
  }

  std::vector<Line> lines(const QModelIndex& index, const QRectF& box) const override {
    Layout at = layOut(rows_.at(index.row()), box);
    return {std::move(at.title), std::move(at.range), std::move(at.summary)};
  }

  void paintRow(QPainter& p, const QModelIndex& index, const QRectF& box,
                bool lit) const override {
    const Incident& incident = rows_.at(index.row());
    const Layout at = layOut(incident, box);
    const QColor dot = color(present::history::incidentDotToken(incident));

    p.setPen(Qt::NoPen);
    p.setBrush(color(lit ? Token::fill10 : Token::fill04));
    p.drawRoundedRect(box, kRadius, kRadius);

    const QRectF icon = iconIn(box);
    QColor iconFill = dot;
    iconFill.setAlphaF(0.14f);
    p.setBrush(iconFill);
    p.drawEllipse(icon);
    paintSymbol(p, icon, present::history::incidentSymbol(incident.classification), dot, 11,
                Weight::semibold);
    paintSymbol(p, at.chevron, "chevron.right", color(Token::textFaintest), kChevronPx,
                Weight::semibold);

    // Text is drawn with the pen, which was switched off for the filled shapes, so a colour must
    // be set again before each text.
    p.setPen(color(Token::textPrimary));
    drawLine(p, at.title, title_);
    if (incident.isOngoing()) {
      QColor fill = color(Token::red);
      fill.setAlphaF(0.1f);
      p.setPen(Qt::NoPen);
      p.setBrush(fill);
      p.drawRoundedRect(at.badge, at.badge.height() / 2, at.badge.height() / 2);
      p.setFont(badge_);
      p.setPen(color(Token::red));
      p.drawText(at.badge, Qt::AlignCenter, kOngoing);
    }
    p.setPen(color(Token::textSecondary));
    drawLine(p, at.range, range_);
    p.setPen(color(Token::textLabel));
    drawLine(p, at.summary, summary_);
  }

 private:
  // drawText takes the baseline, not the top, hence the added ascent: a box at 20 with an ascent
  // of 11 draws at 31.
  static void drawLine(QPainter& p, const Line& l, const QFont& font) {
    p.setFont(font);
    p.drawText(QPointF(l.box.left(), l.box.top() + QFontMetricsF(font).ascent()), l.shown);
  }

  // Referred to, not owned; the clock is read through it at each layout, so "now" is current
  // whenever a row is painted.
  const DatedRows<Incident>& rows_;
  QFont title_, badge_, range_, summary_;
};

}  // namespace

IncidentList::IncidentList(std::function<uint64_t()> nowMs, TimeTextFactory timeText,
                           QWidget* parent)
    : IncidentList(new DatedRows<Incident>(std::move(nowMs), std::move(timeText), describe),
                   parent) {}

// Takes the rows as a pointer so that the base class and the delegate can be given the same
// object.
IncidentList::IncidentList(DatedRows<Incident>* rows, QWidget* parent)
    : DatedRowView(rows, new IncidentDelegate(*rows), parent) {
  setAccessibleName(QStringLiteral("Incidents"));
}

QRectF IncidentList::iconRect(int row) const { return iconIn(QRectF(rowRect(row))); }

}  // namespace app::gui
