/*
 * Builds the two clickable rows at the bottom of the panel and keeps the pause row in step with
 * the live status. A status change leads to refresh() while the widget is visible; otherwise it
 * only sets stale_, and showEvent() catches up later. refresh() turns the status into a look and
 * rewrites the texts only when that look has changed. A click on the pause row goes straight to
 * the live status object, while a click on the quit row is merely passed on as quitRequested().
 */
#include "gui/popover/footer_actions.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "gui/components/clamped_text.h"
#include "gui/components/focus_ring.h"
#include "gui/popover/popover_parts.h"
#include "gui/theme/color.h"
#include "gui/theme/font.h"
#include "qt/live/live_status.h"

namespace app::gui::popover {

using present::Token;
using G = present::popover::FooterGeometry;

FooterRow::FooterRow(Token titleColor, QWidget* parent) : PlainButton(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(G::rowPadH, G::rowPadV, G::rowPadH, G::rowPadV);
  row->setSpacing(8);
  title_ = new ClampedText(this);
  title_->setFont(pixelFont(G::titlePx, Weight::medium));
  title_->setColor(color(titleColor));
  right_ = new ClampedText(this);
  right_->setFont(pixelFont(G::rightPx));
  right_->setColor(color(Token::textFaintest));
  // The texts lie on top of the button, so they let the mouse through; otherwise presses on the
  // words would not reach the row itself.
  for (auto* t : {title_, right_}) t->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(title_, 0, Qt::AlignVCenter);
  row->addStretch(1);
  row->addWidget(right_, 0, Qt::AlignVCenter);
}

void FooterRow::setTexts(const QString& title, const QString& right) {
  title_->setText(title);
  right_->setText(right);
  setAccessibleName(title);
}

// With the fixed vertical policy this is the height the row gets: its texts plus the padding, as
// the layout adds them up.
QSize FooterRow::sizeHint() const { return layout()->totalSizeHint(); }

void FooterRow::paintEvent(QPaintEvent*) {
  if (!lit()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(color(Token::fill06));
  p.drawRoundedRect(QRectF(rect()), G::cornerRadius, G::cornerRadius);
  if (showsFocusRing(this)) paintFocusRing(p, QRectF(rect()), G::cornerRadius);
}

FooterActions::FooterActions(qt::LiveStatus& live, QWidget* parent)
    : QWidget(parent), live_(live) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(G::pad, G::pad, G::pad, G::pad);
  column->setSpacing(0);
  pause_ = new FooterRow(Token::textSecondary, this);
  quit_ = new FooterRow(Token::textTertiary, this);
  quit_->setTexts(toQString(present::popover::kQuitTitle),
                  toQString(present::popover::kQuitShortcut));
  column->addWidget(pause_);
  column->addWidget(quit_);

  connect(pause_, &FooterRow::clicked, this, &FooterActions::togglePause);
  connect(quit_, &FooterRow::clicked, this, &FooterActions::quitRequested);

  connect(&live_, &qt::LiveStatus::statusChanged, this, [this] {
    if (isVisible()) {
      refresh();
    } else {
      stale_ = true;
    }
  });
  refresh();
}

void FooterActions::refresh() {
  stale_ = false;
  auto look = present::popover::footerLook(live_.status());
  // applied_ lets the first call through even if the computed look equals the default-constructed
  // look_; without it the row could stay blank.
  if (applied_ && look == look_) return;
  applied_ = true;
  look_ = std::move(look);
  pause_->setTexts(QString::fromStdString(look_.pauseTitle), QString::fromStdString(look_.uptime));
}

void FooterActions::showEvent(QShowEvent* event) {
  if (stale_) refresh();
  QWidget::showEvent(event);
}

void FooterActions::togglePause() {
  // Decided from the status at the moment of the click, not from the texts
  // last drawn.
  if (present::popover::footerLook(live_.status()).pauseAction ==
      present::popover::PauseAction::resume) {
    live_.resumeMonitoring();
  } else {
    live_.pauseMonitoring();
  }
  // Shows a change at once if the call above has already altered the status; if not, the look
  // compares equal and nothing is redrawn.
  refresh();
}

}  // namespace app::gui::popover
