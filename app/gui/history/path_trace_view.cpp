/*
 * Paints a traced route as a column of hop rows with an optional verdict sentence beneath.
 * setIncident compares the incoming path and route context with the stored ones and, when they
 * differ, rebuilds the rows and asks for a new sentence. A row keeps its hop and derives text,
 * symbol and colour from it on demand. timeRect ties the row together: both painting and the
 * tooltip decision measure the label's room from its left edge.
 */
#include "gui/history/path_trace_view.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "core/present/history/path_trace.h"
#include "gui/components/panel_parts.h"
#include "gui/theme/color.h"
#include "gui/theme/symbols.h"

namespace app::gui {

using present::Token;
namespace trace = present::history;

namespace {

constexpr int kMarkColumn = 14;
constexpr int kGap = 9;
constexpr int kPadV = 4;
constexpr double kMarkPx = 11;

}  // namespace

HopRow::HopRow(const PathHopInfo& hop, QWidget* parent)
    : QWidget(parent), hop_(hop), label_(pixelFont(12.5)), time_(pixelFont(11.5)) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QString HopRow::label() const { return QString::fromStdString(trace::legLabel(hop_)); }

QString HopRow::timeText() const { return QString::fromStdString(trace::hopTime(hop_).text); }

QSize HopRow::sizeHint() const {
  const double text = std::max(QFontMetricsF(label_).height(), QFontMetricsF(time_).height());
  const double line = std::max<double>(text, symbolExtent(kMarkPx));
  return QSize(240, static_cast<int>(std::ceil(line)) + 2 * kPadV);
}

QSize HopRow::minimumSizeHint() const { return QSize(kMarkColumn + kGap, sizeHint().height()); }

QRectF HopRow::markRect() const {
  return QRectF(0, kPadV, kMarkColumn, height() - 2 * kPadV);
}

// The box ends at the right edge and is as wide as its text, so a longer time takes room from the
// label.
QRectF HopRow::timeRect() const {
  const QFontMetricsF metrics(time_);
  const double w = metrics.horizontalAdvance(timeText());
  return QRectF(width() - w, (height() - metrics.height()) / 2, w, metrics.height());
}

void HopRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  paintSymbol(p, markRect(), trace::hopSymbol(hop_), color(trace::hopToken(hop_)), kMarkPx,
              Weight::bold);

  const auto time = trace::hopTime(hop_);
  const QRectF timeBox = timeRect();
  const QFontMetricsF timeMetrics(time_);
  p.setFont(time_);
  p.setPen(color(time.token));
  p.drawText(QPointF(timeBox.left(), timeBox.top() + timeMetrics.ascent()),
             QString::fromStdString(time.text));

  const QFontMetricsF labelMetrics(label_);
  const double left = kMarkColumn + kGap;
  // With a row 240 px wide and a 40 px time, the label gets 200 - 9 - 23 = 168 px. A row too
  // narrow for both yields zero instead of a negative width.
  const double room = std::max(0.0, timeBox.left() - kGap - left);
  p.setFont(label_);
  p.setPen(color(Token::textSecondary));
  p.drawText(QPointF(left, (height() - labelMetrics.height()) / 2 + labelMetrics.ascent()),
             labelMetrics.elidedText(label(), Qt::ElideMiddle, room));
}

// The hop and fonts stay fixed after construction, so the width alone decides whether the label is
// cut. The room must be computed as in paintEvent, or the tooltip would disagree with the drawn
// text.
void HopRow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const double room = std::max(0.0, timeRect().left() - kGap - (kMarkColumn + kGap));
  const QString whole = label();
  const bool cut = QFontMetricsF(label_).elidedText(whole, Qt::ElideMiddle, room) != whole;
  setToolTip(cut ? whole : QString());
}

PathTraceView::PathTraceView(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  rowsLayout_ = new QVBoxLayout;
  rowsLayout_->setSpacing(0);
  column->addLayout(rowsLayout_);
  verdictBox_ = new QWidget(this);
  auto* box = new QVBoxLayout(verdictBox_);
  box->setContentsMargins(0, 6, 0, 0);
  verdict_ = makeText(verdictBox_, 11.5, Weight::regular, Token::textLabel, 0);
  box->addWidget(verdict_);
  column->addWidget(verdictBox_);
  verdictBox_->hide();
}

void PathTraceView::setIncident(const Incident& incident) {
  const auto context = trace::routeContext(incident);
  // Without the check on rows_, a first incident equal to the default members would return before
  // its sentence was worked out.
  if (incident.path == hops_ && context == context_ && !rows_.empty()) return;
  hops_ = incident.path;
  context_ = context;
  // Deleting a row also takes it out of the layout and the parent, so pointers obtained from row()
  // end here.
  for (HopRow* row : rows_) delete row;
  rows_.clear();
  for (const PathHopInfo& hop : trace::displayHops(hops_)) {
    auto* row = new HopRow(hop, this);
    rowsLayout_->addWidget(row);
    rows_.push_back(row);
  }
  // The sentence is judged on the full path, not on the hops chosen for display.
  const auto sentence = trace::breakVerdict(hops_, context_);
  verdict_->setText(sentence ? toQString(*sentence) : QString());
  // Hiding the box rather than the text also removes its 6 px top margin.
  verdictBox_->setVisible(sentence.has_value());
}

QString PathTraceView::verdict() const { return verdict_->text(); }

}  // namespace app::gui
