#include "gui/shell/popover_host.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

#include "core/present/shell/pill.h"
#include "gui/components/panel_scroll.h"
#include "gui/theme/color.h"

namespace app::gui {

namespace {

using present::Token;
namespace shell = present::shell;

constexpr int kCornerRadius = 12;
constexpr int kBarWidth = 8;

QString productName() {
  return QString::fromUtf8(shell::kProductName.data(),
                           static_cast<qsizetype>(shell::kProductName.size()));
}

// Stands in until the popover's panels exist.
QWidget* placeholder() {
  auto* w = new QWidget;
  auto* layout = new QVBoxLayout(w);
  layout->setContentsMargins(16, 16, 16, 16);
  auto* title = new QLabel(productName());
  title->setTextFormat(Qt::PlainText);
  QFont f = title->font();
  f.setPixelSize(15);
  f.setWeight(QFont::DemiBold);
  title->setFont(f);
  QPalette p = title->palette();
  p.setColor(QPalette::WindowText, color(Token::textPrimary));
  title->setPalette(p);
  layout->addWidget(title);
  layout->addStretch();
  w->setMinimumHeight(120);
  return w;
}

shell::Rect rectOf(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

QColor opaque(QColor c) {
  c.setAlpha(255);
  return c;
}

}  // namespace

PopoverHost::PopoverHost(std::function<bool()> translucent, QWidget* parent)
    : QWidget(parent), translucentAvailable_(std::move(translucent)) {
  setWindowTitle(productName());
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  setFixedWidth(shell::kPopoverWidth);

  // The content keeps the full width: the bar floats over its right
  // margin (every panel is inset there) instead of taking a column.
  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Tab visits controls, not the invisible area around them.
  scroll_->setFocusPolicy(Qt::NoFocus);
  scroll_->setAutoFillBackground(false);
  scroll_->viewport()->setAutoFillBackground(false);
  layout->addWidget(scroll_);
  bar_ = new QScrollBar(Qt::Vertical, this);
  bar_->setStyleSheet(slimScrollBarStyle());
  bar_->setFocusPolicy(Qt::NoFocus);
  bar_->hide();
  QScrollBar* inner = scroll_->verticalScrollBar();
  connect(inner, &QScrollBar::rangeChanged, this, [this, inner](int min, int max) {
    bar_->setRange(min, max);
    bar_->setPageStep(inner->pageStep());
    bar_->setSingleStep(inner->singleStep());
    bar_->setVisible(max > min);
    bar_->raise();
  });
  connect(inner, &QScrollBar::valueChanged, bar_, &QScrollBar::setValue);
  connect(bar_, &QScrollBar::valueChanged, inner, &QScrollBar::setValue);

  setContent(placeholder());
  setMode(false);
}

void PopoverHost::setContent(QWidget* content) {
  if (content_) {
    // Out of the scroll area now, so its height no longer counts; deleted
    // once control has left it (it may be what asked for the change).
    content_->removeEventFilter(this);
    QWidget* old = scroll_->takeWidget();
    if (old) {
      old->hide();
      old->deleteLater();
    }
  }
  content_ = content;
  scroll_->setWidget(content_);
  content_->setAutoFillBackground(false);
  content_->installEventFilter(this);
  refit();
}

void PopoverHost::setAvailableAreaSource(std::function<QRect(const QPoint&)> source) {
  availableArea_ = std::move(source);
  refit();
}

void PopoverHost::setMode(bool window) {
  const bool translucent = !window && translucentAvailable_ && translucentAvailable_();
  // New flags make a new native window: only when something changed.
  if (configured_ && window == windowMode_ && translucent == translucent_) return;
  if (isVisible()) closeByUs();
  configured_ = true;
  windowMode_ = window;
  translucent_ = translucent;
  if (window) {
    setWindowFlags(Qt::Window);
  } else {
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
  }
  setAttribute(Qt::WA_TranslucentBackground, translucent_);
  setAutoFillBackground(false);
}

void PopoverHost::toggle(std::optional<QRect> iconGeometry) {
  if (isVisible() && !windowMode_) {
    closeByUs();
    return;
  }
  if (!guard_.mayOpen(std::chrono::steady_clock::now())) return;
  open(iconGeometry);
}

void PopoverHost::open(std::optional<QRect> iconGeometry) {
  if (!isVisible() || windowMode_) setMode(false);
  anchorIcon_ = iconGeometry;
  anchorCursor_ = QCursor::pos();
  refit();
  place();
  show();
  // The popup is override-redirect: mapping it leaves it where it was in
  // the stack, under every window raised since it was made (the overlay
  // raises itself often). Raised, it is on top; the overlay, which raises
  // itself again when the active window changes, goes beneath it while it is
  // open (OverlayController::restack).
  raise();
  activateWindow();
  focusContentIfNothingIs();
}

void PopoverHost::focusContentIfNothingIs() {
  // A control that had the focus keeps it; otherwise the content takes it
  // (onboarding hands it to its button, so Return goes on at once).
  QWidget* focus = focusWidget();
  if (content_ && !(focus && content_->isAncestorOf(focus))) content_->setFocus(Qt::PopupFocusReason);
}

QPoint PopoverHost::anchorPoint() const {
  if (windowMode_) return isVisible() ? geometry().center() : QCursor::pos();
  return anchorIcon_ ? anchorIcon_->center() : anchorCursor_;
}

QRect PopoverHost::availableAt(const QPoint& point) const {
  if (availableArea_) return availableArea_(point);
  QScreen* screen = QGuiApplication::screenAt(point);
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
}

int PopoverHost::heightLimit() const {
  const QRect available = availableAt(anchorPoint());
  if (windowMode_) {
    // The window manager's frame (known once it framed the window) takes
    // its share of the screen too.
    const int frame = isVisible() ? std::max(0, frameGeometry().height() - height()) : 0;
    return std::max(1, available.height() - frame);
  }
  std::optional<shell::Rect> icon;
  if (anchorIcon_) icon = rectOf(*anchorIcon_);
  return shell::popoverMaxHeight(icon, {anchorCursor_.x(), anchorCursor_.y()}, rectOf(available));
}

void PopoverHost::place() {
  std::optional<shell::Rect> icon;
  if (anchorIcon_) icon = rectOf(*anchorIcon_);
  const QRect available = availableAt(anchorPoint());
  const auto origin = shell::popoverOrigin(icon, {anchorCursor_.x(), anchorCursor_.y()}, width(),
                                           height(), rectOf(available));
  move(origin.x, origin.y);
}

int PopoverHost::contentHeight() const {
  if (!content_) return height();
  const int width = shell::kPopoverWidth;
  return content_->hasHeightForWidth() ? content_->heightForWidth(width)
                                       : content_->sizeHint().height();
}

void PopoverHost::refit() {
  refitPending_ = false;
  const int limit = heightLimit();
  // First the room, so a pushed panel sizes itself to it; then the height
  // the content needs within it.
  if (content_) content_->setProperty("availableHeight", limit);
  const int h = std::min(contentHeight(), limit);
  if (h > 0 && h != height()) resize(width(), h);
  if (windowMode_ && isVisible()) keepWindowOnScreen();
}

void PopoverHost::scheduleRefit() {
  if (refitPending_) return;
  refitPending_ = true;
  // After the event that asked: the content has then measured itself.
  QTimer::singleShot(0, this, [this] {
    if (refitPending_) refit();
  });
}

void PopoverHost::keepWindowOnScreen() {
  const QRect available = availableAt(anchorPoint());
  const QRect frame = frameGeometry();
  if (frame.bottom() > available.bottom()) {
    move(x(), y() - std::min(frame.bottom() - available.bottom(), frame.top() - available.top()));
  }
}

bool PopoverHost::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  switch (event->type()) {
    // The content was laid out again (a child's size hint changed below).
    case QEvent::LayoutRequest: refit(); break;
    // A window manager frames a window some time after it is shown, and
    // only then does Qt know how tall the frame is: a window refits when
    // it is placed, moved or activated.
    case QEvent::Move:
    case QEvent::WindowActivate:
      if (windowMode_) scheduleRefit();
      break;
    default: break;
  }
  return handled;
}

bool PopoverHost::eventFilter(QObject* watched, QEvent* event) {
  if (watched == content_ && event->type() == QEvent::LayoutRequest) scheduleRefit();
  return QWidget::eventFilter(watched, event);
}

void PopoverHost::openAsWindow() {
  setMode(true);
  refit();
  show();
  raise();
  activateWindow();
  focusContentIfNothingIs();
  // The frame is known once the window manager framed it.
  scheduleRefit();
}

void PopoverHost::closeByUs() { hide(); }

void PopoverHost::keyPressEvent(QKeyEvent* event) {
  // Whatever no control took arrives here: Escape closes (an inner layer,
  // a menu or a confirmation, took it first when open), page keys scroll.
  if (event->key() == Qt::Key_Escape) {
    closeByUs();
    return;
  }
  if (event->modifiers() == Qt::NoModifier && scrollByKey(event->key())) return;
  QWidget::keyPressEvent(event);
}

bool PopoverHost::scrollByKey(int key) {
  QAbstractSlider::SliderAction action;
  switch (key) {
    case Qt::Key_PageDown: action = QAbstractSlider::SliderPageStepAdd; break;
    case Qt::Key_PageUp: action = QAbstractSlider::SliderPageStepSub; break;
    case Qt::Key_Down: action = QAbstractSlider::SliderSingleStepAdd; break;
    case Qt::Key_Up: action = QAbstractSlider::SliderSingleStepSub; break;
    case Qt::Key_Home: action = QAbstractSlider::SliderToMinimum; break;
    case Qt::Key_End: action = QAbstractSlider::SliderToMaximum; break;
    default: return false;
  }
  // A panel's own scrolling list first (a pushed panel fits the window and
  // scrolls inside), else the window's.
  QScrollBar* target = nullptr;
  if (content_) {
    for (auto* area : content_->findChildren<QAbstractScrollArea*>()) {
      QScrollBar* b = area->verticalScrollBar();
      if (area->isVisible() && b->maximum() > b->minimum()) {
        target = b;
        break;
      }
    }
  }
  if (!target) target = scroll_->verticalScrollBar();
  if (target->maximum() <= target->minimum()) return false;
  target->triggerAction(action);
  return true;
}

void PopoverHost::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  applyShape();
  emit opened();
}

void PopoverHost::mousePressEvent(QMouseEvent* event) {
  // While open the popup sees every press; one outside it closes it (in
  // the base class), and may be the click on the tray icon that is about
  // to arrive as an activation.
  if (!windowMode_ && !rect().contains(event->position().toPoint())) {
    guard_.closedByOutsideClick(std::chrono::steady_clock::now());
  }
  QWidget::mousePressEvent(event);
}

void PopoverHost::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  emit closed();
}

void PopoverHost::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  bar_->setGeometry(width() - kBarWidth, 0, kBarWidth, height());
  bar_->raise();
  applyShape();
  // A popup's place follows from its size and its anchor, whoever resized
  // it (a re-fit, or the layout growing the window to its new minimum).
  if (isVisible() && !windowMode_) place();
}

void PopoverHost::applyShape() {
  // Without a compositor a translucent corner would be black: cut the
  // corners off with a mask instead.
  if (!windowMode_ && !translucent_) {
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
  } else {
    clearMask();
  }
}

void PopoverHost::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(Qt::NoPen);
  if (windowMode_) {
    p.fillRect(rect(), opaque(color(Token::popoverBG)));
    return;
  }
  // Under the token's colour lies a blurring material, which this desktop
  // does not have: a see-through body would show what lies beneath sharply
  // (the overlay's figures, another window's text) under the popover's own.
  // The body is opaque; with a compositor only the rounded corners blend.
  const QColor bg = opaque(color(Token::popoverBG));
  // Away from the rounded corners a plain fill is the same and far cheaper
  // than the antialiased outline (parts of the popover repaint often: the
  // glow, the figures).
  const QRect inner = rect().adjusted(0, kCornerRadius, 0, -kCornerRadius);
  const QRegion region = event->region();
  for (const QRect& r : region & inner) p.fillRect(r, bg);
  const QRegion edges = region - inner;
  if (edges.isEmpty()) return;
  p.setClipRegion(edges);
  p.setBrush(bg);
  p.drawRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
}

}  // namespace app::gui
