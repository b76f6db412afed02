/*
 * Draws sessions as rows with a badge, a label over a subtitle, a score and a chevron. layOut is
 * the one source of geometry for texts and chevron: paintRow draws from it, and lines passes its
 * two cuttable texts to the tooltip code. The delegate reads the session, the present time and the
 * time format from the dated model whenever it lays out a row. SessionList creates that model and
 * hands it to both its base class and the delegate.
 */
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
const QString kLive = QStringLiteral("LIVE");

// Joins the row's texts with commas, as in label, LIVE, subtitle, score; a session that is not
// active has no LIVE part. The subtitle and score come from the same functions the painted row
// uses, so the wording agrees.
QString describe(const SessionSummary& s, uint64_t nowMs, const present::TimeText& time) {
  QStringList parts{QString::fromStdString(s.appLabel)};
  if (s.isActive()) parts << kLive;
  parts << QString::fromStdString(present::history::sessionSubtitle(s, nowMs, time))
        << QString::fromStdString(present::session::scoreText(s));
  return parts.join(QStringLiteral(", "));
}

// QRect's centre is a whole pixel, hence the half: a box 41 px high from 0 gives 20 + 0.5 = 20.5,
// its true middle. Painting and badgeRect share this function, so they agree on the place.
QRectF badgeIn(const QRectF& box) {
  return QRectF(box.left() + SessionList::kPadH,
                box.toRect().center().y() + 0.5 - SessionList::kBadge / 2.0,
                SessionList::kBadge, SessionList::kBadge);
}

// Holds the fonts for all rows and a reference to the model, which must therefore stay alive as
// long as rows are laid out or painted.
class SessionDelegate : public RowDelegate {
 public:
  explicit SessionDelegate(const DatedRows<SessionSummary>& rows)
      : rows_(rows),
        title_(pixelFont(12.5, Weight::semibold)),
        live_(pixelFont(8, Weight::bold)),
        subtitle_(pixelFont(10.5)),
        score_(pixelFont(17, Weight::bold)) {
    // The badge with its padding sets the row height, and 5 px separate the rows. The text heights
    // are not consulted.
    setRowMetrics(SessionList::kBadge + 2 * SessionList::kPadV, 5);
  }

 protected:
  // Right edge: chevron, then the score; the text column between the badge
  // and the score: the label (with "LIVE") over the subtitle.
  struct Layout {
    QRectF chevron, score;
    QString scoreText;
    Line label, subtitle;
  };

  // Works inwards from the right edge: chevron and score take their full size first, and the texts
  // share what is left before the badge.
  Layout layOut(const SessionSummary& s, const QRectF& box) const {
    Layout out;
    const int chevron = symbolExtent(kChevronPx);
    out.chevron = QRectF(box.right() - SessionList::kPadH - chevron,
                         box.center().y() - chevron / 2.0, chevron, chevron);
    out.scoreText = QString::fromStdString(present::session::scoreText(s));
    const QFontMetricsF scoreMetrics(score_);
    const double scoreWidth = scoreMetrics.horizontalAdvance(out.scoreText);
    const double scoreRight = out.chevron.left() - kGap;
    out.score = QRectF(scoreRight - scoreWidth, box.center().y() - scoreMetrics.height() / 2,
                       scoreWidth, scoreMetrics.height());

    const double left = badgeIn(box).right() + kGap;
    // With the badge ending at 40 and the score starting at 200, the text starts at 51 and gets
    // 200 - 11 - 51 = 138 px.
    const double width = std::max(0.0, out.score.left() - kGap - left);
    const QFontMetricsF titleMetrics(title_), liveMetrics(live_), subMetrics(subtitle_);
    // Centres both lines as one block: heights of 16 and 13 with 2 px between make 31, so the
    // label starts 15.5 px above the middle.
    const double top = box.center().y() - (titleMetrics.height() + 2 + subMetrics.height()) / 2;
    // LIVE takes its width from the label alone: a 20 px mark and its 5 px gap cut 138 to 113,
    // while the subtitle keeps 138. The difference may fall below zero in a narrow row; line()
    // then cuts to zero width.
    const double liveWidth = s.isActive() ? liveMetrics.horizontalAdvance(kLive) + 5 : 0;
    // The label is outside text: isolated before it is cut.
    out.label = line(titleMetrics, QString::fromStdString(zr::util::isolate(s.appLabel)),
                     QRectF(left, top, width - liveWidth, titleMetrics.height()));
    out.subtitle = line(subMetrics,
                        QString::fromStdString(present::history::sessionSubtitle(
                            s, rows_.nowMs(), rows_.timeText())),
                        QRectF(left, top + titleMetrics.height() + 2, width, subMetrics.height()));
    return out;
  }

  std::vector<Line> lines(const QModelIndex& index, const QRectF& box) const override {
    Layout at = layOut(rows_.at(index.row()), box);
    // The score is not listed, because its box is measured from its full text and it is drawn
    // uncut.
    return {std::move(at.label), std::move(at.subtitle)};
  }

  void paintRow(QPainter& p, const QModelIndex& index, const QRectF& box,
                bool lit) const override {
    const SessionSummary& s = rows_.at(index.row());
    const Layout at = layOut(s, box);
    const QColor tint = color(present::session::scoreToken(s));

    p.setPen(Qt::NoPen);
    p.setBrush(color(lit ? Token::fill10 : Token::fill04));
    p.drawRoundedRect(box, kRadius, kRadius);

    const QRectF badge = badgeIn(box);
    // A copy is made faint for the badge, so that tint stays at its own strength for the symbol
    // and the score.
    QColor badgeFill = tint;
    badgeFill.setAlphaF(0.12f);
    p.setBrush(badgeFill);
    p.drawRoundedRect(badge, kBadgeRadius, kBadgeRadius);
    paintSymbol(p, badge, present::session::activitySymbol(s.kind), tint, 14, Weight::semibold);
    paintSymbol(p, at.chevron, "chevron.right", color(Token::textFaintest), kChevronPx,
                Weight::semibold);

    const QFontMetricsF scoreMetrics(score_), titleMetrics(title_), liveMetrics(live_),
        subMetrics(subtitle_);
    p.setFont(score_);
    p.setPen(tint);
    // Drawing at a point places the baseline there, so the ascent is added to the top of the box;
    // the other texts do the same.
    p.drawText(QPointF(at.score.left(), at.score.top() + scoreMetrics.ascent()), at.scoreText);

    p.setFont(title_);
    p.setPen(color(Token::textPrimary));
    p.drawText(QPointF(at.label.box.left(), at.label.box.top() + titleMetrics.ascent()),
               at.label.shown);
    if (s.isActive()) {
      p.setFont(live_);
      p.setPen(color(Token::green));
      // LIVE follows the text as shown, not the right edge of its box, so it stays 5 px behind a
      // short label. Since the box was narrowed in layOut, a label cut to fit still leaves it
      // room.
      const double x = at.label.box.left() + titleMetrics.horizontalAdvance(at.label.shown) + 5;
      const double mid = at.label.box.top() + titleMetrics.height() / 2;
      // The smaller font is centred on the title's line height instead of sharing its baseline.
      p.drawText(QPointF(x, mid - liveMetrics.height() / 2 + liveMetrics.ascent()), kLive);
    }

    p.setFont(subtitle_);
    p.setPen(color(Token::textLabel));
    p.drawText(QPointF(at.subtitle.box.left(), at.subtitle.box.top() + subMetrics.ascent()),
               at.subtitle.shown);
  }

 private:
  const DatedRows<SessionSummary>& rows_;
  QFont title_, live_, subtitle_, score_;
};

}  // namespace

SessionList::SessionList(std::function<uint64_t()> nowMs, TimeTextFactory timeText,
                         QWidget* parent)
    : SessionList(new DatedRows<SessionSummary>(std::move(nowMs), std::move(timeText), describe),
                  parent) {}

// A second constructor gives the new model a name, since the base class and the delegate must
// receive the same object.
SessionList::SessionList(DatedRows<SessionSummary>* rows, QWidget* parent)
    : DatedRowView(rows, new SessionDelegate(*rows), parent) {
  setAccessibleName(QStringLiteral("Sessions"));
}

QRectF SessionList::badgeRect(int row) const { return badgeIn(QRectF(rowRect(row))); }

}  // namespace app::gui
