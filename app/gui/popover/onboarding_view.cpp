/*
 * Shows the first-run pages in one set of widgets that is refilled for each page, with card_ as
 * the single record of where the user is. A click runs press(), which looks up the current page's
 * action and either moves on through advance() or emits finished(). advance() takes a picture of
 * the old page, lets showCard() fill in the new one, and then fades the picture out on top. The
 * picture has to come first, because both pages use the same widgets.
 */
#include "gui/popover/onboarding_view.h"

#include <QPainter>
#include <QVBoxLayout>

#include "core/present/popover/onboarding.h"
#include "gui/components/clamped_text.h"
#include "gui/components/focus_ring.h"
#include "gui/components/symbol_badge.h"
#include "gui/popover/popover_parts.h"
#include "gui/theme/color.h"
#include "gui/theme/font.h"

namespace app::gui::popover {

using present::Token;
using present::popover::OnboardingAction;
using G = present::popover::OnboardingGeometry;

// ---- the accent button ----

FilledButton::FilledButton(QWidget* parent) : PlainButton(parent) {
  setFont(pixelFont(G::buttonPx, Weight::semibold));
  // Takes the full width of the column, while the height stays at the size hint.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize FilledButton::sizeHint() const {
  QFontMetrics fm(font());
  return {fm.horizontalAdvance(text()) + 2 * G::buttonPadV, fm.height() + 2 * G::buttonPadV};
}

// A minimum width of zero lets the bar shrink with the popover, so a long title cannot force the
// page wider.
QSize FilledButton::minimumSizeHint() const { return {0, sizeHint().height()}; }

void FilledButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  QColor fill = color(Token::accent);
  // darker(115) divides the colour's brightness by 1.15, so a value of 230 drops to 200 while the
  // button is held.
  if (isDown()) fill = fill.darker(115);
  p.setBrush(fill);
  p.drawRoundedRect(QRectF(rect()), G::buttonRadius, G::buttonRadius);
  // The accent ring would vanish on the accent bar: white instead.
  if (showsFocusRing(this)) {
    paintFocusRing(p, QRectF(rect()), G::buttonRadius, color(Token::textPrimary));
  }
  p.setFont(font());
  p.setPen(color(Token::white));
  p.drawText(rect(), Qt::AlignCenter, text());
}

// ---- parts of the page ----

// Three page dots, the current one in the accent colour.
class OnboardingView::Dots : public QWidget {
 public:
  explicit Dots(QWidget* parent) : QWidget(parent) {
    // Gaps lie only between dots: three pages need 3 dots and 2 gaps. dotRect(2) starts after two
    // dots and two gaps, so the last dot ends exactly at the right edge.
    setFixedSize(present::popover::kOnboardingPages * G::dot +
                     (present::popover::kOnboardingPages - 1) * G::dotSpacing,
                 G::dot);
  }
  void setCurrent(int index) {
    current_ = index;
    update();
  }
  QRect dotRect(int index) const { return {index * (G::dot + G::dotSpacing), 0, G::dot, G::dot}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < present::popover::kOnboardingPages; ++i) {
      p.setBrush(color(i == current_ ? Token::accent : Token::fill14));
      p.drawEllipse(QRectF(dotRect(i)));
    }
  }

 private:
  int current_ = 0;
};

// The page that was left, fading out over the new one.
class OnboardingView::Fade : public QWidget {
 public:
  explicit Fade(QWidget* parent) : QWidget(parent) {
    // The overlay covers the button during the fade; without this, a click made then would be
    // lost.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
  }
  void start(QPixmap old) {
    // Picture and opacity are set before show(), so the first frame is the old page at full
    // strength and the new one does not flash through.
    old_ = std::move(old);
    opacity_ = 1;
    raise();
    show();
  }
  void setOpacity(double opacity) {
    opacity_ = opacity;
    update();
  }
  void stop() {
    hide();
    // Releases the picture, which is as large as the whole view; paintEvent() draws nothing
    // without it.
    old_ = QPixmap();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (old_.isNull()) return;
    QPainter p(this);
    // The view's own background under the old page, so the new one shows
    // through only as the old one fades.
    p.setOpacity(opacity_);
    p.drawPixmap(0, 0, old_);
  }

 private:
  QPixmap old_;
  double opacity_ = 1;
};

// ---- the view ----

OnboardingView::OnboardingView(std::function<void()> requestPermission, QWidget* parent)
    : QWidget(parent), requestPermission_(std::move(requestPermission)) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // The texts wrap, so the height depends on the width; heightForWidth() passes the question on to
  // the layout.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(G::sideInset, G::top, G::sideInset, G::dotsBelow);
  outer->setSpacing(0);

  body_ = new QWidget(this);
  auto* column = new QVBoxLayout(body_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(G::spacing);
  badge_ = new SymbolBadge(G::badge, G::symbolPx, Weight::medium, body_);
  column->addWidget(badge_, 0, Qt::AlignHCenter);
  title_ = new ClampedText(body_);
  title_->setFont(pixelFont(G::titlePx, Weight::bold));
  title_->setColor(color(Token::textPrimary));
  title_->setMaxLines(0);
  title_->setAlignment(Qt::AlignHCenter);
  column->addWidget(title_);
  text_ = new ClampedText(body_);
  text_->setFont(pixelFont(G::textPx));
  text_->setColor(color(Token::textLabel));
  text_->setMaxLines(0);
  text_->setAlignment(Qt::AlignHCenter);
  auto* textStrip = insetStrip(text_, G::textInset, 0, G::textInset, 0, body_);
  column->addWidget(textStrip);
  column->addSpacing(G::buttonExtraTop);
  button_ = new FilledButton(body_);
  column->addWidget(button_);
  outer->addWidget(body_);
  outer->addSpacing(G::dotsAbove);
  dots_ = new Dots(this);
  outer->addWidget(dots_, 0, Qt::AlignHCenter);

  // Kept out of the layout, since it has to lie over the whole view; advance() sets its geometry
  // by hand.
  fadeOverlay_ = new Fade(this);
  // The old page's opacity runs from 1 to 0. With the curve set below, half the time already
  // covers 0.875 of the way, leaving 0.125.
  fade_.setDuration(G::slideMs);
  fade_.setStartValue(1.0);
  fade_.setEndValue(0.0);
  // Settles without overshoot, like a critically damped spring.
  fade_.setEasingCurve(QEasingCurve::OutCubic);
  connect(&fade_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& v) { fadeOverlay_->setOpacity(v.toDouble()); });
  connect(&fade_, &QVariantAnimation::finished, this, [this] { fadeOverlay_->stop(); });

  connect(button_, &FilledButton::clicked, this, &OnboardingView::press);
  // The page's one button takes the keys: Return or Space goes on.
  setFocusProxy(button_);
  // This call emits pageShown(0) before a caller can have connected, so the first page is learned
  // from card().
  showCard();
}

QWidget* OnboardingView::dots() const { return dots_; }

int OnboardingView::heightForWidth(int width) const {
  return layout()->totalHeightForWidth(width);
}

void OnboardingView::showCard() {
  const auto& page = present::popover::onboardingPage(card_);
  badge_->set(color(Token::greenTint), page.symbol, color(Token::green));
  title_->setText(toQString(page.title));
  text_->setText(toQString(page.text));
  button_->setText(toQString(page.button));
  button_->setAccessibleName(button_->text());
  button_->updateGeometry();
  dots_->setCurrent(present::popover::onboardingDot(card_));
  emit pageShown(card_);
}

// The finishing action leaves card_ where it is, so the index does not run past the last page;
// closing the view is up to whoever receives finished(). The permission callback may be empty, and
// calling an empty std::function would throw.
void OnboardingView::press() {
  switch (present::popover::onboardingPage(card_).action) {
    case OnboardingAction::advance: advance(); break;
    case OnboardingAction::requestPermissionAdvance:
      // Asked, not awaited: the page moves on whatever the answer.
      if (requestPermission_) requestPermission_();
      advance();
      break;
    case OnboardingAction::finish: emit finished(); break;
  }
}

void OnboardingView::advance() {
  // The page being left, fading out over the next one.
  QPixmap old;
  // A hidden view gets no picture, and the null pixmap makes the page change without an animation.
  if (isVisible()) {
    // Sized in device pixels to stay sharp: at a ratio of 2, a view of 324 by 400 needs 648 by
    // 800, and the ratio set next makes it draw at 324 by 400 again.
    old = QPixmap(size() * devicePixelRatioF());
    old.setDevicePixelRatio(devicePixelRatioF());
    old.fill(Qt::transparent);
    // Draws the body at its own position, so the old page fades exactly where it stood. The dots
    // are outside the body and switch at once.
    body_->render(&old, body_->pos(), QRegion(), QWidget::DrawChildren);
  }
  ++card_;
  showCard();
  if (old.isNull()) return;
  fadeOverlay_->setGeometry(rect());
  fadeOverlay_->start(std::move(old));
  // start() does nothing on a running animation, so a second press during a fade needs the stop to
  // begin again from full opacity.
  fade_.stop();
  fade_.start();
}

void OnboardingView::hideEvent(QHideEvent* event) {
  // No animation runs while nobody can see it.
  fade_.stop();
  // Stopping the animation early does not emit its finished signal, so the overlay is cleared
  // here; otherwise the old page would still cover the new one on reopening.
  fadeOverlay_->stop();
  QWidget::hideEvent(event);
}

}  // namespace app::gui::popover
