/*
 * Implements the popover's small shared pieces: two widgets that paint themselves at a fixed
 * height or size, a wrapper that adds margins, and a text conversion.
 */
#include "popover/popover_parts.h"

#include <QPainter>
#include <QVBoxLayout>

#include "theme/color.h"

namespace app::gui::popover {

QString toQString(std::string_view text) {
  // The length is passed along because a string_view need not end in a null byte.
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

Divider::Divider(QWidget* parent) : QWidget(parent) {
  setFixedHeight(1);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Divider::paintEvent(QPaintEvent*) {
  QPainter(this).fillRect(rect(), color(present::Token::fill06));
}

Dot::Dot(int diameter, QWidget* parent) : QWidget(parent) { setFixedSize(diameter, diameter); }

void Dot::setColor(const QColor& color) {
  if (color == color_) return;
  color_ = color;
  update();
}

void Dot::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(color_);
  p.drawEllipse(QRectF(rect()));
}

QWidget* insetStrip(QWidget* child, int left, int top, int right, int bottom, QWidget* parent) {
  auto* strip = new QWidget(parent);
  auto* layout = new QVBoxLayout(strip);
  layout->setContentsMargins(left, top, right, bottom);
  layout->setSpacing(0);
  // The layout makes the strip the child's parent, so deleting the strip deletes the child too.
  layout->addWidget(child);
  return strip;
}

}  // namespace app::gui::popover
