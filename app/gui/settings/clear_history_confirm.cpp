/*
 * Builds a modal confirmation layer and fades it in and out. The owner calls present(); on the way
 * in the widget moves onto the anchor's current window, takes its full area, notes who had the
 * focus and starts the fade. Button clicks, Escape and backdrop clicks only emit signals, so the
 * layer stays up until the owner calls present(false). The target state and the opacity drawn at
 * the moment are kept apart, which lets a fade turn round halfway.
 */
#include "gui/settings/clear_history_confirm.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/components/panel_parts.h"
#include "gui/logs/logs_style.h"
#include "gui/settings/rows.h"
#include "gui/theme/color.h"
#include "gui/theme/font.h"

namespace app::gui::settings {

using present::Token;

namespace {

// The inset leaves 260 - 2 * 18 = 224 px for the content, so with a gap of 10 each button gets 107
// px.
constexpr int kCardWidth = 260, kInset = 18, kRadius = 14;


// Word wrap makes the label's height depend on its width, which is why cardRect() asks the layout
// for a height at the fixed card width.
QLabel* text(const QString& s, double px, Weight weight, Token token, QWidget* parent) {
  QLabel* label = makeLabel(parent, s, pixelFont(px, weight), token);
  label->setAlignment(Qt::AlignHCenter);
  label->setWordWrap(true);
  return label;
}

// The card: popover background, a hairline border and a deep soft shadow
// (drawn by the layer, around the card).
class Card : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  // A 1-px pen is centred on its path; pulling the rectangle in by half a pixel puts the whole
  // stroke inside the widget and on one row of pixels.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    p.fillPath(path, color(Token::popoverBG));
    p.setPen(QPen(color(Token::fill10), 1));
    p.drawPath(path);
  }
};

}  // namespace

// The anchor is only the first parent: it may not be in its final window yet, so the move to the
// window waits for coverWindow().
ClearHistoryConfirm::ClearHistoryConfirm(QWidget* anchor) : QWidget(anchor), anchor_(anchor) {
  setObjectName(QStringLiteral("clearHistoryConfirm"));
  setAttribute(Qt::WA_NoSystemBackground);
  hide();

  card_ = new Card(this);
  auto* column = new QVBoxLayout(card_);
  column->setContentsMargins(kInset, kInset, kInset, kInset);
  column->setSpacing(14);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(6);
  texts->addWidget(text(QStringLiteral("Clear all history?"), 14, Weight::semibold,
                        Token::textPrimary, card_));
  texts->addWidget(text(QStringLiteral("This permanently deletes all stored measurements and "
                                       "incidents. This can't be undone."),
                        12, Weight::regular, Token::textTertiary, card_));
  column->addLayout(texts);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(10);
  // Tab focus only, so a mouse click does not move the focus ring. The 2-px border is there but
  // transparent at rest, so gaining the focus colours it without shifting the text.
  auto button = [this](const QString& label, const QString& name, Weight weight, const QColor& fg,
                       const QColor& bg) {
    auto* b = new QPushButton(label, card_);
    b->setObjectName(name);
    b->setFont(pixelFont(13, weight));
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::TabFocus);
    QColor hover = bg.lighter(125);
    b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2;"
                                    " border: 2px solid transparent; border-radius: 8px;"
                                    " padding: 6px 0; }"
                                    "QPushButton:hover { background: %3; }"
                                    "QPushButton:focus { outline: none; border-color: %4; }")
                         .arg(css(bg), css(fg), css(hover), css(Token::accent)));
    return b;
  };
  cancel_ = button(QStringLiteral("Cancel"), QStringLiteral("cancelClear"), Weight::medium,
                   color(Token::textSecondary), color(Token::fill10));
  confirm_ = button(QStringLiteral("Clear History"), QStringLiteral("confirmClear"), Weight::semibold,
                    Qt::white, color(Token::red));
  buttons->addWidget(cancel_, 1);
  buttons->addWidget(confirm_, 1);
  column->addLayout(buttons);
  connect(cancel_, &QPushButton::clicked, this, &ClearHistoryConfirm::cancelled);
  connect(confirm_, &QPushButton::clicked, this, &ClearHistoryConfirm::confirmed);

  // The effect works on the whole widget, so the backdrop, the shadow and the card with its
  // buttons fade as one. setGraphicsEffect() takes ownership, and setOpacity() casts the installed
  // effect back to this type: another kind of effect must not be set here.
  auto* effect = new QGraphicsOpacityEffect(this);
  effect->setOpacity(0);
  setGraphicsEffect(effect);
  fade_.setDuration(150);
  fade_.setEasingCurve(QEasingCurve::OutQuad);
  connect(&fade_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& v) { setOpacity(v.toDouble()); });
  // Both directions end here; only a finished fade-out may hide the layer.
  connect(&fade_, &QVariantAnimation::finished, this, [this] {
    if (!shown_) hide();
  });
  anchor->installEventFilter(this);
}

// Runs at each opening because the anchor can have moved to another window since. The resize
// filter moves along with the parent, so it watches just the widget being covered. If the anchor
// is gone, the present parent is kept.
void ClearHistoryConfirm::coverWindow() {
  QWidget* window = anchor_ ? anchor_->window() : parentWidget();
  if (window && parentWidget() != window) {
    parentWidget()->removeEventFilter(this);
    // setParent() hides the widget, so present() must call show() after this.
    setParent(window);
    window->installEventFilter(this);
  }
  setGeometry(parentWidget()->rect());
}

// A repeated call with the same state does nothing, so it neither restarts the fade nor overwrites
// the remembered focus.
void ClearHistoryConfirm::present(bool shown) {
  if (shown == shown_) return;
  shown_ = shown;
  fade_.stop();
  if (shown) {
    coverWindow();
    placeCard();
    // Read before "Cancel" takes the focus. A focus already inside the layer, possible when it
    // reopens during its fade-out, is not remembered, since it is no place to return to.
    QWidget* focus = window()->focusWidget();
    returnFocus_ = focus && !isAncestorOf(focus) ? focus : nullptr;
    show();
    raise();
    cancel_->setFocus(Qt::OtherFocusReason);
  } else if (returnFocus_ && isAncestorOf(window()->focusWidget())) {
    // Done only while the focus is still inside the layer; if it has gone elsewhere in the
    // meantime, it is left there.
    returnFocus_->setFocus(Qt::OtherFocusReason);
  }
  // Starts from the opacity on screen: closing at 0.4 runs from 0.4 to 0 instead of jumping to 1
  // first.
  fade_.setStartValue(opacity_);
  fade_.setEndValue(shown ? 1.0 : 0.0);
  // With nothing on screen to animate, the end state is set at once, and the hiding that the
  // finished signal would do is done here.
  if (isVisible() && parentWidget()->isVisible()) {
    fade_.start();
  } else {
    setOpacity(shown ? 1.0 : 0.0);
    if (!shown) hide();
  }
}

void ClearHistoryConfirm::setOpacity(double opacity) {
  opacity_ = opacity;
  static_cast<QGraphicsOpacityEffect*>(graphicsEffect())->setOpacity(opacity);
}

// heightForWidth() gives -1 when no item's height depends on its width; the size hint then serves.
// In a 400-px wide layer the card starts at x = (400 - 260) / 2 = 70.
QRect ClearHistoryConfirm::cardRect() const {
  const int h = card_->layout()->heightForWidth(kCardWidth) > 0
                    ? card_->layout()->heightForWidth(kCardWidth)
                    : card_->sizeHint().height();
  return QRect((width() - kCardWidth) / 2, (height() - h) / 2, kCardWidth, h);
}

void ClearHistoryConfirm::placeCard() { card_->setGeometry(cardRect()); }

void ClearHistoryConfirm::resizeEvent(QResizeEvent* event) {
  placeCard();
  QWidget::resizeEvent(event);
}

// The new geometry leads to resizeEvent(), which centres the card again. The event itself is
// passed on, so the window still handles it.
bool ClearHistoryConfirm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
  return QWidget::eventFilter(watched, event);
}

void ClearHistoryConfirm::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(rect(), QColor(0, 0, 0, static_cast<int>(255 * 0.45)));
  // Black at 40 % spread over a 20-px blur, 8 px down: rings of falling
  // opacity approximate it without an effect on the card itself.
  const QRectF card = QRectF(card_->geometry()).translated(0, 8);
  constexpr int kRings = 10;
  p.setPen(Qt::NoPen);
  // The rings overlap: the outermost, grown by 20 px, lays down alpha 10 of 255 once, while the
  // area next to the card lies under all ten and comes out darkest.
  for (int i = kRings; i >= 1; --i) {
    const double grow = 20.0 * i / kRings;
    QPainterPath ring;
    ring.addRoundedRect(card.adjusted(-grow, -grow, grow, grow), kRadius + grow, kRadius + grow);
    p.setBrush(QColor(0, 0, 0, static_cast<int>(255 * 0.4 / kRings)));
    p.drawPath(ring);
  }
}

void ClearHistoryConfirm::keyPressEvent(QKeyEvent* event) {
  // The innermost layer: Escape cancels here before it could close the
  // popover.
  if (event->key() == Qt::Key_Escape) {
    emit cancelled();
    return;
  }
  QWidget::keyPressEvent(event);
}

// With two buttons, forward and backward lead to the same place, so the direction is ignored. If
// neither has the focus, it goes to "Cancel".
bool ClearHistoryConfirm::focusNextPrevChild(bool) {
  // Tab stays on the card: the controls under the backdrop are out of
  // reach, as they are for the pointer.
  (cancel_->hasFocus() ? confirm_ : cancel_)->setFocus(Qt::TabFocusReason);
  return true;
}

// The click position and the card's geometry are both in this widget's coordinates. Accepting the
// event keeps it from travelling up to the parent window.
void ClearHistoryConfirm::mousePressEvent(QMouseEvent* event) {
  // The backdrop takes every click; outside the card it cancels.
  if (!card_->geometry().contains(event->position().toPoint())) emit cancelled();
  event->accept();
}

}  // namespace app::gui::settings
