/*
 * Lays out one report line as four parts in a row and refills them from a view struct. The widgets
 * are built once; setRow overwrites all four, so a row can be reused for another network without
 * traces of the last one.
 */
#include "gui/report/network_row.h"

#include <QHBoxLayout>

#include "gui/components/clamped_text.h"
#include "gui/components/panel_parts.h"
#include "gui/components/symbol_view.h"
#include "gui/theme/color.h"
#include "gui/theme/font.h"
#include "gui/theme/symbols.h"

namespace app::gui {

using present::Token;

NetworkRow::NetworkRow(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 4, 0, 4);
  row->setSpacing(8);

  icon_ = new SymbolView(11, Weight::regular, this);
  icon_->setColor(color(Token::textTertiary));
  icon_->setFixedSize(14, symbolExtent(11));
  name_ = makeText(this, 12.5, Weight::regular, Token::textSecondary);
  incidents_ = makeText(this, 11.5, Weight::semibold, Token::redSoft);
  // Fixed keeps the count at its own width, so the name, the one item with a stretch factor, takes
  // the remaining room.
  incidents_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  latency_ = makeText(this, 11.5, Weight::regular, Token::textLabel);
  latency_->setAlignment(Qt::AlignRight);
  latency_->setFixedWidth(46);

  row->addWidget(icon_, 0, Qt::AlignVCenter);
  row->addWidget(name_, 1, Qt::AlignVCenter);
  row->addWidget(incidents_, 0, Qt::AlignVCenter);
  row->addWidget(latency_, 0, Qt::AlignVCenter);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void NetworkRow::setRow(const present::report::NetworkRowView& row) {
  icon_->setSymbol(row.symbol);
  name_->setText(QString::fromStdString(row.name));
  incidents_->setText(row.incidents ? QString::fromStdString(*row.incidents) : QString());
  // An absent count hides the label, which gives its room back to the name.
  incidents_->setVisible(row.incidents.has_value());
  latency_->setText(toQString(row.latency));
}

}  // namespace app::gui
