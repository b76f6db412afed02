/*
 * Breaks plain text into lines for a given width and paints them, cutting the last one short at
 * the line limit. linesAt does the breaking and caches its result by width; height, size hint,
 * tooltip and painting all go through it, so they agree on what is shown. A change of text, font
 * or line limit has to drop that cache before anything asks for lines again, and the tooltip is
 * refreshed last.
 */
#include "gui/components/clamped_text.h"

#include <QAccessible>
#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "gui/components/accessibility.h"
#include "gui/components/outside_text.h"

namespace app::gui {

ClampedText::ClampedText(QWidget* parent) : QWidget(parent) {
  installAccessibleFactory();
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

// The caches are keyed by width alone, so a change to anything else that shapes the lines must
// come through here.
void ClampedText::forgetLines() {
  linesByWidth_.clear();
  elidedByWidth_.clear();
  naturalWidth_ = -1;
}

void ClampedText::setText(const QString& text) {
  if (text == text_) return;
  const bool widthFromLayout = fillsWidth_ && width() > 0;
  // Counted before text_ is replaced, since linesAt reads it. If the old and new texts both take 2
  // lines at this width, the height stays the same and no layout is requested.
  const qsizetype linesBefore = widthFromLayout ? linesAt(width()).size() : -1;
  text_ = text;
  forgetLines();
  if (!widthFromLayout || linesAt(width()).size() != linesBefore) updateGeometry();
  update();
  updateElisionTip();
  if (QAccessible::isActive() && accessibleName().isEmpty()) {
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
  }
}

// linesAt records the flag as it breaks the text, so it runs first. The width is raised to 1 as it
// is there, or the lookup could miss.
bool ClampedText::isElidedAt(int width) const {
  width = std::max(width, 1);
  linesAt(width);
  return elidedByWidth_.value(width, false);
}

void ClampedText::updateElisionTip() {
  // Not laid out yet: nothing is known to be cut.
  const QString tip = width() > 0 && isElidedAt(width()) ? text_ : QString();
  if (tip != toolTip()) setToolTip(tip);
}

void ClampedText::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  updateElisionTip();
}

void ClampedText::setColor(const QColor& color) {
  if (color == color_) return;
  color_ = color;
  update();
}

void ClampedText::setMaxLines(int lines) {
  maxLines_ = std::max(0, lines);
  forgetLines();
  QSizePolicy policy = sizePolicy();
  policy.setHeightForWidth(maxLines_ != 1);
  setSizePolicy(policy);
  updateGeometry();
  update();
  updateElisionTip();
}

void ClampedText::setAlignment(Qt::Alignment alignment) {
  // Vertical flags are dropped. Alignment moves lines without changing them, so the cache stays
  // and a repaint is enough.
  alignment &= Qt::AlignHorizontal_Mask;
  if (alignment == alignment_) return;
  alignment_ = alignment;
  update();
}

QStringList ClampedText::linesAt(int width) const {
  width = std::max(width, 1);
  if (auto found = linesByWidth_.constFind(width); found != linesByWidth_.cend()) return *found;
  // Keeps a widget resized through many widths from storing them all. Both tables are emptied
  // together so that a cached list never loses its flag.
  if (linesByWidth_.size() >= 8) {
    linesByWidth_.clear();
    elidedByWidth_.clear();
  }
  QStringList& lines = linesByWidth_[width];
  bool& elided = elidedByWidth_[width];
  elided = false;
  if (text_.isEmpty()) return lines;
  QFontMetricsF metrics(font());
  // Cuts keep the order of outside text (gui/components/outside_text.h).
  if (maxLines_ == 1) {
    lines << elidedKeepingOrder(metrics, text_, width);
    elided = lines.front() != text_;
    return lines;
  }
  // A line feed in the text starts a new line.
  QString text = text_;
  text.replace(QLatin1Char('\n'), QChar::LineSeparator);
  QTextLayout layout(text, font());
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    // With a limit of 3, two lines wrap normally and the third starts here with everything left.
    // Comparing against the simplified rest means that collapsed spaces alone don't count as a
    // cut.
    if (maxLines_ > 0 && lines.size() == maxLines_ - 1) {
      // The last allowed line takes the rest of the text, elided.
      QString rest = bidiPiece(text, line.textStart(), -1).simplified();
      lines << elidedKeepingOrder(metrics, rest, width);
      elided = lines.back() != rest;
      break;
    }
    qsizetype start = line.textStart();
    qsizetype end = start + line.textLength();
    while (start < end && text[start].isSpace()) ++start;
    while (end > start && text[end - 1].isSpace()) --end;
    lines << bidiPiece(text, start, end - start);
  }
  layout.endLayout();
  return lines;
}

int ClampedText::heightForWidth(int width) const {
  QFontMetricsF metrics(font());
  // Empty text has no lines but still keeps the height of one. Rounding up happens once, on the
  // sum: 2 lines of 14.3 give 29, not 30.
  qsizetype count = std::max<qsizetype>(1, linesAt(width).size());
  return static_cast<int>(std::ceil(count * metrics.lineSpacing()));
}

void ClampedText::setFillsWidth(bool fills) {
  if (fills == fillsWidth_) return;
  fillsWidth_ = fills;
  updateGeometry();
}

QSize ClampedText::sizeHint() const {
  if (fillsWidth_ && width() > 0) return QSize(width(), heightForWidth(width()));
  if (naturalWidth_ < 0)
    naturalWidth_ = static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(text_)));
  return QSize(naturalWidth_, heightForWidth(naturalWidth_));
}

QSize ClampedText::minimumSizeHint() const {
  QFontMetricsF metrics(font());
  int ellipsis = static_cast<int>(std::ceil(metrics.horizontalAdvance(QStringLiteral("…"))));
  return QSize(ellipsis, static_cast<int>(std::ceil(metrics.lineSpacing())));
}

void ClampedText::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setFont(font());
  painter.setPen(color_);
  QFontMetricsF metrics(font());
  double y = 0;
  for (const QString& line : linesAt(width())) {
    double x = 0;
    if (alignment_ & (Qt::AlignHCenter | Qt::AlignRight)) {
      const double spare = width() - metrics.horizontalAdvance(line);
      // A 100-wide line in a width of 300 starts at 100 when centred and at 200 when
      // right-aligned. A line wider than the widget starts at 0, so its beginning stays visible.
      x = std::max(0.0, alignment_ & Qt::AlignHCenter ? spare / 2 : spare);
    }
    painter.drawText(QPointF(x, y + metrics.ascent()), line);
    y += metrics.lineSpacing();
  }
}

void ClampedText::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) {
    forgetLines();
    updateGeometry();
    update();
    updateElisionTip();
  }
  QWidget::changeEvent(event);
}

}  // namespace app::gui
