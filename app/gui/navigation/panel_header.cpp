/*
 * Lays out a round back button and a title in one row, and passes the button's click on as the
 * header's own signal. The text is kept in the title widget alone, so setter and getter both go
 * there.
 */
#include "gui/navigation/panel_header.h"

#include <QHBoxLayout>

#include "gui/components/clamped_text.h"
#include "gui/components/round_button.h"
#include "gui/theme/color.h"
#include "gui/theme/font.h"

namespace app::gui {

using present::Token;

PanelHeader::PanelHeader(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(14, 12, 14, 12);
  row->setSpacing(11);
  // Brighter while the pointer is over it.
  auto* back = new RoundButton("chevron.left", 13, Weight::semibold, color(Token::textSecondary),
                               color(Token::fill06), 28, this);
  back->setHoverFill(color(Token::fill10));
  back->setAccessibleName(QStringLiteral("Back"));
  connect(back, &RoundButton::clicked, this, &PanelHeader::backClicked);
  back_ = back;
  title_ = new ClampedText(this);
  title_->setFont(pixelFont(15, Weight::bold));
  title_->setColor(color(Token::textPrimary));
  row->addWidget(back_, 0, Qt::AlignVCenter);
  // The stretch gives the title all the width left: in a header 324 wide, 324 - 28 - 28 - 11 =
  // 257.
  row->addWidget(title_, 1, Qt::AlignVCenter);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PanelHeader::setTitle(const QString& title) { title_->setText(title); }

QString PanelHeader::title() const { return title_->text(); }

}  // namespace app::gui
