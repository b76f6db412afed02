/*
 * Shows the look computed from the network's details: symbol, name and, when there is a signal, a
 * dot, a band label and a figure. setNetwork does all the updating and skips a look already shown;
 * the constructor calls it once with empty details so the chip starts in a defined state.
 */
#include "gui/components/network_chip.h"

#include <QHBoxLayout>

#include "gui/components/clamped_text.h"
#include "gui/components/symbol_view.h"
#include "gui/theme/color.h"
#include "gui/theme/font.h"

namespace app::gui {

using G = present::shell::ChipGeometry;
using present::Token;

namespace {

// A part that keeps its full text: only the network name elides.
ClampedText* fixedText(double px, Weight weight, Token token) {
  auto* text = new ClampedText;
  text->setFont(pixelFont(px, weight));
  text->setColor(color(token));
  // The layout can't squeeze a fixed part below its size hint, so a shortage of width falls on the
  // name.
  text->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return text;
}

}  // namespace

NetworkChip::NetworkChip(QWidget* parent) : ChipFrame(parent) {
  symbol_ = new SymbolView(G::symbolPx, Weight::medium);
  symbol_->setColor(color(Token::textTertiary));
  name_ = new ClampedText;
  name_->setFont(pixelFont(G::namePx, Weight::medium));
  name_->setColor(color(Token::textSecondary));
  dot_ = fixedText(G::signalPx, Weight::regular, Token::textFaintest);
  dot_->setText(QStringLiteral("\u00B7"));
  signal_ = fixedText(G::signalPx, Weight::regular, Token::amber);
  dbm_ = fixedText(G::figurePx, Weight::regular, Token::textFaintest);

  row()->addWidget(symbol_, 0, Qt::AlignVCenter);
  row()->addWidget(name_, 0, Qt::AlignVCenter);
  row()->addWidget(dot_, 0, Qt::AlignVCenter);
  row()->addWidget(signal_, 0, Qt::AlignVCenter);
  row()->addWidget(dbm_, 0, Qt::AlignVCenter);
  row()->addStretch(1);

  // Has to come after the widgets are created, as it writes to them.
  setNetwork(NetworkContextInfo{});
}

void NetworkChip::setNetwork(const NetworkContextInfo& network) {
  present::shell::NetworkChipLook look = present::shell::networkChipLook(network);
  // Without applied_, a first look equal to the default-constructed one would return here and
  // leave the separator and signal parts visible.
  if (applied_ && look == look_) return;
  look_ = look;
  applied_ = true;
  symbol_->setSymbol(look.symbol);
  name_->setText(QString::fromStdString(look.name));
  bool signal = look.signal.has_value();
  // Without a signal the old texts stay in the labels; hiding them below is what removes them, and
  // hidden widgets take no room in the row.
  if (signal) {
    signal_->setText(QString::fromStdString(look.signal->label));
    signal_->setColor(color(look.signal->labelColor));
    dbm_->setText(QString::fromStdString(look.signal->dbm));
  }
  dot_->setVisible(signal);
  signal_->setVisible(signal);
  dbm_->setVisible(signal);
}

}  // namespace app::gui
