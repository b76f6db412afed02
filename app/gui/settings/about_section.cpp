#include "gui/settings/about_section.h"

#include <QApplication>
#include <QDesktopServices>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "buildinfo/build_info.h"
#include "core/present/settings/labels.h"
#include "gui/components/focus_ring.h"
#include "gui/components/panel_parts.h"
#include "gui/settings/rows.h"
#include "gui/theme/color.h"
#include "gui/theme/font.h"

namespace app::gui::settings {

using present::Token;
namespace ps = present::settings;

namespace {

// The label is added to the column without an alignment and may span its width, so the centring
// has to come from the text itself.
QLabel* line(const QString& text, const QFont& font, Token token, QWidget* parent) {
  QLabel* label = makeLabel(parent, text, font, token);
  label->setAlignment(Qt::AlignHCenter);
  return label;
}

// The product page: its address without the scheme, opened in the default
// browser on a click, or from the keyboard: Tab reaches it (with the focus
// ring) and Space or Return opens it.
class LinkLabel : public QLabel {
 public:
  LinkLabel(const ps::ProductLink& link, QWidget* parent)
      : QLabel(QString::fromStdString(link.title), parent), url_(QString::fromStdString(link.url)) {
    setObjectName(QStringLiteral("productLink"));
    // Keeps QLabel from guessing the format and reading a title with tags as rich text.
    setTextFormat(Qt::PlainText);
    setFont(pixelFont(12));
    setCursor(Qt::PointingHandCursor);
    // Tab alone gives focus: a click opens the page but leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    // Leaves room between the text and the focus ring, which is drawn along the widget's edge.
    setContentsMargins(4, 2, 4, 2);
    setAccessibleName(QStringLiteral("Product page"));
    setAccessibleDescription(url_.toString());
    setToolTip(url_.toString());
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, color(Token::accent));
    setPalette(palette);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Acts on release and only inside the label, so a press can be called off by dragging away
    // before letting go.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
      QDesktopServices::openUrl(url_);
  }
  void keyPressEvent(QKeyEvent* event) override {
    const int key = event->key();
    // Key_Enter is the one on the number pad. Other keys keep the handling QLabel gives them.
    if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
      QDesktopServices::openUrl(url_);
      return;
    }
    QLabel::keyPressEvent(event);
  }
  void paintEvent(QPaintEvent* event) override {
    QLabel::paintEvent(event);
    // The ring goes over the finished label, so the base class has to paint first.
    if (!showsFocusRing(this)) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintFocusRing(p, QRectF(rect()), 4);
  }
  void focusInEvent(QFocusEvent* event) override {
    QLabel::focusInEvent(event);
    // The ring depends on the focus, so both focus handlers ask for a repaint themselves.
    update();
  }
  void focusOutEvent(QFocusEvent* event) override {
    QLabel::focusOutEvent(event);
    update();
  }
  void enterEvent(QEnterEvent*) override {
    // Changes a copy of the current font, so size and family stay and only the underline comes and
    // goes.
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
  }
  void leaveEvent(QEvent*) override {
    QFont f = font();
    f.setUnderline(false);
    setFont(f);
  }

 private:
  QUrl url_;
};

// The application's icon at 64 × 64, drawn at the screen's density.
class IconView : public QWidget {
 public:
  // The fixed size makes rect() 64 × 64 at each paint, whatever space the column has.
  IconView(QIcon icon, QWidget* parent) : QWidget(parent), icon_(std::move(icon)) { setFixedSize(64, 64); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    icon_.paint(&p, rect());
  }

 private:
  QIcon icon_;
};

}  // namespace

// QStringLiteral takes only a literal, so the build must define both macros as quoted strings, an
// empty one included.
QString appVersion() { return QStringLiteral(KORVANELLE_APP_VERSION); }
QString appBuild() { return QStringLiteral(KORVANELLE_APP_BUILD); }

AboutSection::AboutSection(const std::function<void()>& checkForUpdates, QWidget* parent) : QWidget(parent) {
  QVBoxLayout* column = sectionColumn(this);
  column->setSpacing(10);
  // Comes after sectionColumn so that these values win: 20 above and 22 below.
  column->setContentsMargins(16, 14 + 6, 16, 16 + 6);

  const QIcon icon = QApplication::windowIcon();
  // Without a window icon no widget is added, so the name moves to the top instead of leaving a 64
  // px hole.
  if (!icon.isNull()) {
    auto* image = new IconView(icon, this);
    image->setObjectName(QStringLiteral("appIcon"));
    column->addWidget(image, 0, Qt::AlignHCenter);
  }
  column->addWidget(line(QStringLiteral("Korvanelle"), pixelFont(16, Weight::bold), Token::textPrimary, this));
  QLabel* version = line(QString::fromStdString(ps::versionLine(appVersion().toStdString(),
                                                                appBuild().toStdString())),
                         pixelFont(12), Token::textTertiary, this);
  version->setObjectName(QStringLiteral("versionLine"));
  column->addWidget(version);
  column->addWidget(line(QStringLiteral("Made by the Korvanelle developers"), pixelFont(12),
                         Token::textSecondary, this));
  column->addWidget(new LinkLabel(ps::productLink(), this), 0, Qt::AlignHCenter);

  column->addSpacing(2);
  QPushButton* update = makeButton(QStringLiteral("Check for Updates…"), QStringLiteral("checkForUpdates"), this);
  column->addWidget(update, 0, Qt::AlignHCenter);
  // The text is fixed when the page is built, by whether KORVANELLE_PACKAGED is zero; the macro
  // must be a number. fromUtf8 reads up to a closing zero byte, which the note has to have.
  QLabel* updates = line(QString::fromUtf8(ps::updateNote(KORVANELLE_PACKAGED != 0).data()),
                         pixelFont(11), Token::textFaint, this);
  updates->setObjectName(QStringLiteral("updateNote"));
  updates->setWordWrap(true);
  // Hidden until the first click; nothing hides it again, so it stays for as long as the page
  // lives.
  updates->hide();
  column->addWidget(updates);
  // The function is held by reference, so one assigned later is used at the next click. If it is
  // empty the note still appears. With the section as context, the connection ends when the
  // section goes.
  connect(update, &QPushButton::clicked, this, [&checkForUpdates, updates] {
    if (checkForUpdates) checkForUpdates();
    updates->show();
  });

  column->addWidget(line(QStringLiteral("© 2026 The Korvanelle developers"), pixelFont(10.5),
                         Token::textFaint, this));
}

}  // namespace app::gui::settings
