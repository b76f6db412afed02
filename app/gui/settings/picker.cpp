/*
 * Paints the closed button of a combo box itself and leaves the list, the keyboard and the
 * selection to QComboBox. The constructor fixes the font and the list's colours; sizeHint and
 * paintEvent then measure with the same font and paddings, so a change to one needs the same
 * change in the other.
 */
#include "gui/settings/picker.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <QWheelEvent>

#include "gui/components/focus_ring.h"
#include "gui/logs/logs_style.h"
#include "gui/theme/color.h"
#include "gui/theme/font.h"
#include "gui/theme/symbols.h"

namespace app::gui {

using present::Token;

namespace {
constexpr int kHeight = 24, kPadLeft = 9, kChevronPx = 10, kPadRight = 6;

}  // namespace

Picker::Picker(QWidget* parent) : QComboBox(parent) {
  setFont(pixelFont(12));
  setCursor(Qt::PointingHandCursor);
  // StrongFocus takes Tab and clicks but not the wheel. With WheelFocus, turning the wheel would
  // focus the picker first and the hasFocus test in wheelEvent would let it through.
  setFocusPolicy(Qt::StrongFocus);
  // Has Qt repaint on enter and leave, which the underMouse() fill in paintEvent relies on.
  setAttribute(Qt::WA_Hover);
  setSizeAdjustPolicy(QComboBox::AdjustToContents);
  // The list: opaque, in the popover's colours, the chosen row in the accent.
  view()->setStyleSheet(QStringLiteral(
      "QAbstractItemView { background: %1; color: %2; border: 1px solid %3; padding: 4px;"
      "  outline: none; selection-background-color: %4; selection-color: white; }"
      "QAbstractItemView::item { padding: 3px 6px; border-radius: 4px; }"
      "QAbstractItemView::item:selected { background: %4; color: white; }")
                            .arg(color(Token::popoverBG).name(), css(Token::textPrimary),
                                 css(Token::fill14), css(Token::accent)));
  view()->setFont(pixelFont(12));
  // The styled delegate draws rows by the list's style sheet (the default
  // one would draw them as a native menu).
  setItemDelegate(new QStyledItemDelegate(this));
}

QSize Picker::sizeHint() const {
  QFontMetrics fm(font());
  int widest = 0;
  // All options are measured, not just the current one, so the width stays put when the choice
  // changes. Without options it is 0.
  for (int i = 0; i < count(); ++i) widest = std::max(widest, fm.horizontalAdvance(itemText(i)));
  // The 8 px gap here is 4 more than paintEvent takes off: a widest option of 60 px gets a text
  // box of 64 and is not elided at this width.
  return {kPadLeft + widest + 8 + symbolExtent(kChevronPx) + kPadRight, kHeight};
}

void Picker::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath path;
  path.addRoundedRect(r, 6, 6);
  p.fillPath(path, color(underMouse() ? Token::fill14 : Token::fill10));
  if (showsFocusRing(this)) paintFocusRing(p, QRectF(rect()), 6);
  const int chevron = symbolExtent(kChevronPx);
  QRectF text(kPadLeft, 0, width() - kPadLeft - kPadRight - chevron - 4, height());
  p.setFont(font());
  p.setPen(color(isEnabled() ? Token::textPrimary : Token::textFaint));
  p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
             fontMetrics().elidedText(currentText(), Qt::ElideRight, static_cast<int>(text.width())));
  QRectF box(width() - kPadRight - chevron, (height() - chevron) / 2.0, chevron, chevron);
  paintSymbol(p, box, "chevron.up.chevron.down", color(Token::textTertiary), kChevronPx,
              Weight::semibold);
}

void Picker::wheelEvent(QWheelEvent* event) {
  if (!hasFocus()) {
    // An ignored wheel event travels on to the parent, which is how the panel gets to scroll.
    event->ignore();
    return;
  }
  QComboBox::wheelEvent(event);
}

}  // namespace app::gui
