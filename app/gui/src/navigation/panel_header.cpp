/*
 * Lays out the bar above a panel: a round back button at the left, then one title that takes the
 * remaining width. The button holds its action as a plain function, which the header fills with a
 * lambda that emits backClicked(). The header changes no route itself; that is up to whoever is
 * connected to the signal.
 */
#include "navigation/panel_header.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "components/clamped_text.h"
#include "theme/color.h"
#include "theme/font.h"
#include "theme/symbols.h"

namespace app::gui {

using present::Token;

namespace {

// The 28-point round back button: brighter while the pointer is over it.
class BackButton : public QWidget {
 public:
  explicit BackButton(QWidget* parent) : QWidget(parent) {
    setFixedSize(28, 28);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("Back"));
  }
  std::function<void()> onClick;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Keyboard focus lights the circle just as the pointer does, since no separate focus ring is
    // drawn.
    p.setBrush(color(hovered_ || hasFocus() ? Token::fill10 : Token::fill06));
    p.drawEllipse(QRectF(rect()));
    paintSymbol(p, QRectF(rect()), "chevron.left", color(Token::textSecondary), 13,
                Weight::semibold);
  }
  void enterEvent(QEnterEvent*) override {
    hovered_ = true;
    update();
  }
  void leaveEvent(QEvent*) override {
    hovered_ = false;
    update();
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    // Dragging off the button before letting go cancels the click. An unset onClick is skipped,
    // because calling an empty std::function throws.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onClick) {
      onClick();
    }
  }
  void keyPressEvent(QKeyEvent* e) override {
    // Other keys go on to QWidget, which leaves them unaccepted so that a parent can handle them.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Space) && onClick) {
      onClick();
      return;
    }
    QWidget::keyPressEvent(e);
  }

 private:
  bool hovered_ = false;
};

}  // namespace

PanelHeader::PanelHeader(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(14, 12, 14, 12);
  row->setSpacing(11);
  auto* back = new BackButton(this);
  back->onClick = [this] { emit backClicked(); };
  back_ = back;
  title_ = new ClampedText(this);
  title_->setFont(pixelFont(15, Weight::bold));
  title_->setColor(color(Token::textPrimary));
  row->addWidget(back_, 0, Qt::AlignVCenter);
  row->addWidget(title_, 1, Qt::AlignVCenter);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PanelHeader::setTitle(const QString& title) { title_->setText(title); }

QString PanelHeader::title() const { return title_->text(); }

}  // namespace app::gui
