/*
 * Stacks a coloured symbol, a title and a body in one column, with sizes, colour and padding taken
 * from the Look passed in. The title is set in the constructor, while the body has no text until
 * the owner calls setBody.
 */
#include "gui/history/empty_state.h"

#include <QVBoxLayout>

#include "gui/components/panel_parts.h"
#include "gui/components/symbol_view.h"
#include "gui/theme/color.h"

namespace app::gui {

using present::Token;

EmptyState::EmptyState(const Look& look, const QString& title, QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(look.padding, look.padding, look.padding, look.padding);
  column->setSpacing(10);
  symbol_ = new SymbolView(look.symbolPx, Weight::regular, this);
  symbol_->setSymbol(look.symbol);
  symbol_->setColor(color(look.symbolToken));
  title_ = makeText(this, look.titlePx, Weight::semibold, Token::textPrimary, 0);
  title_->setAlignment(Qt::AlignHCenter);
  title_->setText(title);
  body_ = makeText(this, look.bodyPx, Weight::regular, Token::textLabel, 0);
  body_->setAlignment(Qt::AlignHCenter);
  column->addWidget(symbol_, 0, Qt::AlignHCenter);
  column->addWidget(title_);
  column->addWidget(body_);
}

// May be called again later: HistoryPanel does so when the retention setting changes, and the text
// is replaced in place.
void EmptyState::setBody(const QString& body) { body_->setText(body); }

QString EmptyState::title() const { return title_->text(); }

QString EmptyState::body() const { return body_->text(); }

}  // namespace app::gui
