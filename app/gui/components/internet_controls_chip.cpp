/*
 * Shows the look computed from the two counts as a symbol, a title and a figure at the far end,
 * and touches the widgets only when that look changes.
 */
#include "gui/components/internet_controls_chip.h"

#include <QHBoxLayout>

#include "gui/components/clamped_text.h"
#include "gui/components/symbol_view.h"
#include "gui/theme/color.h"
#include "gui/theme/font.h"

namespace app::gui {

using G = present::shell::ChipGeometry;
using present::Token;

InternetControlsChip::InternetControlsChip(QWidget* parent) : ChipFrame(parent) {
  symbol_ = new SymbolView(G::symbolPx, Weight::medium);
  title_ = new ClampedText;
  title_->setFont(pixelFont(G::namePx, Weight::medium));
  title_->setColor(color(Token::textSecondary));
  count_ = new ClampedText;
  count_->setFont(pixelFont(G::figurePx, Weight::medium));
  // A fixed policy keeps the figure at its full width; in a narrow chip the title gives way and
  // elides.
  count_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

  row()->addWidget(symbol_, 0, Qt::AlignVCenter);
  row()->addWidget(title_, 0, Qt::AlignVCenter);
  row()->addStretch(1);
  row()->addWidget(count_, 0, Qt::AlignVCenter);

  setCounts(0, 0);
}

void InternetControlsChip::setCounts(int64_t up, int64_t total) {
  present::shell::ControlsChipLook look = present::shell::controlsChipLook(up, total);
  // applied_ lets the constructor's first call through even if the computed look equals a
  // default-constructed one; otherwise the widgets would stay unset.
  if (applied_ && look == look_) return;
  look_ = look;
  applied_ = true;
  symbol_->setSymbol(look.symbol);
  symbol_->setColor(color(look.color));
  title_->setText(QString::fromUtf8(look.title.data(), look.title.size()));
  count_->setText(QString::fromStdString(look.count));
  count_->setColor(color(look.color));
}

}  // namespace app::gui
