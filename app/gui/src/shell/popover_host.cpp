#include "shell/popover_host.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

#include <chrono>

#include "present/shell/pill.h"
#include "theme/color.h"

namespace app::gui {

namespace {

using present::Token;
namespace shell = present::shell;

constexpr int kCornerRadius = 12;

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
  setContent(placeholder());
  setMode(false);
}

void PopoverHost::setContent(QWidget* content) {
  if (content_) {
    // Out of the layout now, so its height no longer counts.
    layout()->removeWidget(content_);
    content_->hide();
    content_->deleteLater();
  }
  content_ = content;
  content_->setParent(this);
  layout()->addWidget(content_);
  resize(width(), contentHeight());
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
  resize(width(), contentHeight());
  place();
  show();
  // The popup is override-redirect: mapping it leaves it where it was in
  // the stack, under every window raised since it was made (the overlay
  // raises itself often). Raised, it is on top; the overlay, which raises
  // itself again when the active window changes, goes beneath it while it is
  // open (OverlayController::restack).
  raise();
  activateWindow();
}

void PopoverHost::place() {
  std::optional<shell::Rect> icon;
  QPoint anchor = anchorCursor_;
  if (anchorIcon_) {
    icon = rectOf(*anchorIcon_);
    anchor = anchorIcon_->center();
  }
  QScreen* screen = QGuiApplication::screenAt(anchor);
  if (!screen) screen = QGuiApplication::primaryScreen();
  const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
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
  const int h = contentHeight();
  if (h > 0 && h != height()) resize(width(), h);
}

bool PopoverHost::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  // The content was laid out again (a child's size hint changed below).
  if (event->type() == QEvent::LayoutRequest) refit();
  return handled;
}

void PopoverHost::openAsWindow() {
  setMode(true);
  resize(width(), contentHeight());
  show();
  raise();
  activateWindow();
}

void PopoverHost::closeByUs() { hide(); }

void PopoverHost::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    closeByUs();
    return;
  }
  QWidget::keyPressEvent(event);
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
