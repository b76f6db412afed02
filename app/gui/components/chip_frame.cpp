/*
 * Supplies a rounded background and a padded row layout, which subclasses fill through row().
 */
#include "gui/components/chip_frame.h"

#include <QHBoxLayout>
#include <QPainter>

#include "core/present/shell/chips.h"
#include "gui/theme/color.h"

namespace app::gui {

using G = present::shell::ChipGeometry;

ChipFrame::ChipFrame(QWidget* parent) : QWidget(parent) {
  row_ = new QHBoxLayout(this);
  row_->setContentsMargins(G::padH, G::padV, G::padH, G::padV);
  row_->setSpacing(G::spacing);
  // The height stays at what the row's contents and padding ask for, while the width may grow or
  // shrink with the parent.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ChipFrame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(color(present::Token::fill06));
  painter.drawRoundedRect(QRectF(rect()), G::cornerRadius, G::cornerRadius);
}

}  // namespace app::gui
