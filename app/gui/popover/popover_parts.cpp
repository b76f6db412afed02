/*
 * Wraps a section in a plain widget whose layout margins are the insets, so hiding that widget
 * removes the spacing too.
 */
#include "gui/popover/popover_parts.h"

#include <QVBoxLayout>

namespace app::gui::popover {

QWidget* insetStrip(QWidget* child, int left, int top, int right, int bottom, QWidget* parent) {
  auto* strip = new QWidget(parent);
  auto* layout = new QVBoxLayout(strip);
  layout->setContentsMargins(left, top, right, bottom);
  layout->setSpacing(0);
  layout->addWidget(child);
  return strip;
}

}  // namespace app::gui::popover
