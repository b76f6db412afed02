/*
 * Turns a finished session's summary into one clickable card: a tinted background with a score
 * ring, two texts and a chevron laid out in a row. setSummary() derives the display values, stores
 * them beside the summary and fills the labels. Painting later reads the stored values: the card
 * takes its background colour from them, and the ring keeps nothing but a pointer to the card and
 * asks it for both. The card's size comes from the layout, so its height follows its width.
 */
#include "gui/popover/recap_card.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "core/present/shell/spoken.h"
#include "gui/components/accessibility.h"
#include "gui/components/clamped_text.h"
#include "gui/components/focus_ring.h"
#include "gui/components/symbol_view.h"
#include "gui/session/score_ring.h"
#include "gui/theme/color.h"
#include "gui/theme/font.h"

namespace app::gui::popover {

using present::Token;
using G = present::popover::RecapCardGeometry;

// The score ring with the figure (or an em dash) in its middle.
class LatestRecapCard::Ring : public QWidget {
 public:
  explicit Ring(LatestRecapCard* card) : QWidget(card), card_(card) {
    setFixedSize(G::ring, G::ring);
    // Keeps the ring out of mouse hit-testing, so presses over it reach the card itself, the one
    // button. The texts and the chevron do the same.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintScoreArc(p, QRectF(rect()), card_->summary(), G::ringStroke, G::trackOpacity);
    p.setFont(pixelFont(G::scorePx, Weight::bold));
    p.setPen(color(Token::textPrimary));
    p.drawText(QRectF(rect()), Qt::AlignCenter, QString::fromStdString(card_->look().score));
  }

 private:
  LatestRecapCard* card_;
};

LatestRecapCard::LatestRecapCard(QWidget* parent) : PlainButton(parent) {
  // Text wrapping makes the height depend on the width, which the policy and the overrides below
  // both announce to the parent's layout.
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(G::pad, G::pad, G::pad, G::pad);
  row->setSpacing(G::spacing);
  ring_ = new Ring(this);
  row->addWidget(ring_, 0, Qt::AlignVCenter);

  auto* column = new QVBoxLayout;
  column->setSpacing(G::lineSpacing);
  title_ = new ClampedText(this);
  title_->setFont(pixelFont(G::titlePx, Weight::semibold));
  title_->setColor(color(Token::textPrimary));
  headline_ = new ClampedText(this);
  headline_->setFont(pixelFont(G::headlinePx));
  headline_->setColor(color(Token::textLabel));
  headline_->setMaxLines(G::headlineLines);
  for (auto* text : {title_, headline_}) text->setAttribute(Qt::WA_TransparentForMouseEvents);
  column->addWidget(title_);
  column->addWidget(headline_);
  // The stretch of 1 gives spare width to the texts, while ring and chevron keep their own.
  row->addLayout(column, 1);

  auto* chevron = new SymbolView(G::chevronPx, Weight::semibold, this);
  chevron->setSymbol("chevron.right");
  chevron->setColor(color(Token::textFaint));
  chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(chevron, 0, Qt::AlignVCenter);
}

void LatestRecapCard::setSummary(const SessionSummary& summary) {
  auto look = present::popover::recapCardLook(summary);
  // Compared before look_ is overwritten. The colour counts for the card as well as the ring,
  // since it tints the background, so a change repaints both; a new headline alone asks for
  // neither.
  const bool ringChanged = look.color != look_.color || look.ringFraction != look_.ringFraction ||
                           look.score != look_.score;
  summary_ = summary;
  look_ = std::move(look);
  title_->setText(QString::fromStdString(look_.title));
  headline_->setText(QString::fromStdString(look_.headline));
  setAccessibleName(title_->text());
  // The score is exposed on the ring, because the card's accessible name carries just the title.
  setAccessibleFigure(ring_, QStringLiteral("Score"),
                      QString::fromStdString(present::shell::spokenScore(look_.score)));
  if (ringChanged) {
    ring_->update();
    update();
  }
}

QRect LatestRecapCard::ringRect() const { return ring_->geometry(); }

QWidget* LatestRecapCard::ringWidget() const { return ring_; }

bool LatestRecapCard::hasHeightForWidth() const { return true; }

int LatestRecapCard::heightForWidth(int width) const { return layout()->totalHeightForWidth(width); }

QSize LatestRecapCard::sizeHint() const { return layout()->totalSizeHint(); }

QSize LatestRecapCard::minimumSizeHint() const { return layout()->totalMinimumSize(); }

void LatestRecapCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  // The fill comes first so that the focus ring lies over it; child widgets then paint on top of
  // both.
  p.setBrush(color(present::Paint{look_.color, G::fillOpacity}));
  p.drawRoundedRect(QRectF(rect()), G::cornerRadius, G::cornerRadius);
  if (showsFocusRing(this)) paintFocusRing(p, QRectF(rect()), G::cornerRadius);
}

}  // namespace app::gui::popover
