/*
 * Builds the Advanced page: the monitoring state, the switch for the local status service, and
 * under it the port field and the overlay address with its copy button. The constructor fills each
 * part once from LiveStatus or ServiceSettings and then connects it to the change signal, as the
 * signals report only later changes. Edits go the other way, through commitPort and the settings'
 * setters. Copying sets a flag that showCopyState passes to the button and to listeners, and a
 * timer takes it back.
 */
#include "gui/settings/advanced_section.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "core/present/logs/logs_view.h"
#include "core/present/settings/controls.h"
#include "gui/components/focus_ring.h"
#include "gui/components/plain_button.h"
#include "gui/components/zr_toggle.h"
#include "gui/settings/rows.h"
#include "gui/theme/color.h"
#include "gui/theme/font.h"
#include "gui/theme/symbols.h"
#include "qt/live/live_status.h"
#include "qt/live/service_settings.h"

namespace app::gui::settings {

using present::Token;
using qt::ServiceSettings;
namespace ps = present::settings;

namespace {
constexpr int kCopiedMs = 1500;
constexpr double kCopySymbolPx = 11;
}  // namespace

// A plain clickable label: the address in monospace, shortened in the
// middle when the row is too narrow (the hover text then carries it whole).
class AddressButton : public PlainButton {
 public:
  explicit AddressButton(QWidget* parent) : PlainButton(parent) {
    setObjectName(QStringLiteral("streamAddress"));
    setFont(monoPixelFont(11.5));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setToolTip(QStringLiteral("Copy the authenticated OBS Browser Source URL"));
    setAccessibleName(QStringLiteral("Copy OBS browser source URL"));
  }
  // The size hint follows the text, so a new address needs a new layout as well as a repaint.
  void setText(const QString& text) {
    text_ = text;
    updateGeometry();
    update();
  }
  QString text() const { return text_; }
  QSize sizeHint() const override {
    // Asks for the whole address, while minimumSizeHint settles for 40 px. The gap between the two
    // is what lets a narrow row squeeze the button and shorten the text.
    return {fontMetrics().horizontalAdvance(text_), fontMetrics().height() + 4};
  }
  QSize minimumSizeHint() const override { return {40, fontMetrics().height() + 4}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setFont(font());
    p.setPen(color(isEnabled() ? Token::textSecondary : Token::textFaint));
    // Cutting the middle keeps the start and the end of the address readable.
    p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft,
               fontMetrics().elidedText(text_, Qt::ElideMiddle, width()));
    if (isEnabled() && showsFocusRing(this)) paintFocusRing(p, QRectF(rect()), 4);
  }

 private:
  QString text_;
};

// The copy icon, a green check mark while copied.
class CopyButton : public PlainButton {
 public:
  explicit CopyButton(QWidget* parent) : PlainButton(parent) {
    setObjectName(QStringLiteral("copyStreamAddress"));
    // A square 6 px larger than the symbol's extent, fixed so that swapping the two symbols never
    // moves the row.
    const int side = symbolExtent(kCopySymbolPx) + 6;
    setFixedSize(side, side);
    // The flag is already false; the call is there to set the first tooltip and accessible name.
    setCopied(false);
  }
  void setCopied(bool copied) {
    copied_ = copied;
    setToolTip(copied ? QStringLiteral("Copied with access token") : QStringLiteral("Copy with access token"));
    setAccessibleName(copied ? QStringLiteral("OBS browser source URL copied")
                             : QStringLiteral("Copy OBS browser source URL"));
    update();
  }
  bool copied() const { return copied_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Disabled wins over copied for the colour, but the shape below still follows copied_: a
    // button disabled just after a copy shows a faint check mark.
    const Token tint = !isEnabled() ? Token::textFaint : copied_ ? Token::green : Token::textTertiary;
    paintSymbol(p, rect(), copied_ ? "checkmark" : "doc.on.doc", color(tint), kCopySymbolPx,
                copied_ ? Weight::bold : Weight::regular);
    if (isEnabled() && showsFocusRing(this)) paintFocusRing(p, QRectF(rect()), 4);
  }

 private:
  bool copied_ = false;
};

AdvancedSection::AdvancedSection(qt::LiveStatus& live, ServiceSettings& settings, QWidget* parent)
    : QWidget(parent), settings_(settings) {
  QVBoxLayout* column = sectionColumn(this);

  QLabel* link = addValueRow(column, QStringLiteral("Monitoring"), QStringLiteral("linkState"));
  // live is held by reference. The connection starts at live itself and has the label as context,
  // so it ends with whichever of the two goes first.
  auto showLink = [link, &live] {
    link->setText(QString::fromStdString(present::logs::linkBadge(live.link()).text));
  };
  showLink();
  connect(&live, &qt::LiveStatus::linkChanged, link, showLink);
  addSeparator(column);

  ZRToggle* stream = addToggleRow(column, QStringLiteral("Local status API & stream overlay"),
                                  QStringLiteral("streamEnabled"));
  QVBoxLayout* items = addGroup(column, QStringLiteral("streamGroup"));
  // The rows below are made as children of this widget, which is also what bindSwitch receives at
  // the end.
  QWidget* group = items->parentWidget();

  // Port: plain digits, never grouped.
  auto* portRow = new QWidget(group);
  auto* portLayout = new QHBoxLayout(portRow);
  portLayout->setContentsMargins(0, 0, 0, 0);
  portLayout->addWidget(rowTitle(QStringLiteral("Port"), portRow), 1);
  port_ = new QLineEdit(portRow);
  port_->setObjectName(QStringLiteral("streamPort"));
  port_->setAccessibleName(QStringLiteral("Port"));
  port_->setFixedWidth(72);
  port_->setFont(monoPixelFont(12));
  port_->setAlignment(Qt::AlignRight);
  port_->setPlaceholderText(QStringLiteral("8787"));
  port_->setMaxLength(12);
  portLayout->addWidget(port_);
  items->addWidget(portRow);
  // The callback puts the stored port back into the field, replacing what was typed.
  addSettingNote(items, settings, live::SettingField::streamPort,
                 [this] { port_->setText(QString::fromStdString(ps::portText(settings_.streamPort()))); });
  port_->setText(QString::fromStdString(ps::portText(settings.streamPort())));
  connect(&settings, &ServiceSettings::streamPortChanged, port_, [this] {
    showText(port_, QString::fromStdString(ps::portText(settings_.streamPort())));
  });
  // The order matters: commitPort first stores what was typed, then the update sends it, and only
  // then is the field rewritten from the settings. Sending first would use the old port.
  connect(port_, &QLineEdit::returnPressed, this, [this] {
    commitPort();
    settings_.updateStreamSettings();
    // The send writes the corrected port back; show it even while focused.
    port_->setText(QString::fromStdString(ps::portText(settings_.streamPort())));
  });
  // Leaving the field stores the port without the updateStreamSettings call that Return makes.
  // Return fires this signal too, after returnPressed; by then the field already shows the stored
  // port.
  connect(port_, &QLineEdit::editingFinished, this, &AdvancedSection::commitPort);

  // Address and copy button.
  auto* addressBlock = new QWidget(group);
  auto* addressLayout = new QVBoxLayout(addressBlock);
  addressLayout->setContentsMargins(0, 0, 0, 0);
  addressLayout->setSpacing(4);
  addCaption(addressLayout, QStringLiteral("OBS browser source"));
  auto* addressRow = new QHBoxLayout;
  addressRow->setSpacing(6);
  address_ = new AddressButton(addressBlock);
  copy_ = new CopyButton(addressBlock);
  // Address and icon do the same thing, but only the icon shows the copied state.
  connect(address_, &PlainButton::clicked, this, &AdvancedSection::copyStreamOverlayURL);
  connect(copy_, &PlainButton::clicked, this, &AdvancedSection::copyStreamOverlayURL);
  addressRow->addWidget(address_);
  addressRow->addWidget(copy_, 0, Qt::AlignVCenter);
  // The stretch takes the spare width, so the icon stays right beside a short address.
  addressRow->addStretch(1);
  addressLayout->addLayout(addressRow);
  items->addWidget(addressBlock);
  addCaption(items,
             QStringLiteral("The access token is hidden here and added when copied. Also serves "
                            "/status.json for scripts. This URL stays valid across app and engine "
                            "restarts."));
  // Text and enabled state are refreshed together from the same signal. The text is the display
  // form of the address, not the one that gets copied.
  auto showAddress = [this] {
    address_->setText(settings_.streamOverlayDisplayURL());
    const bool ready = settings_.streamOverlayURLReady();
    address_->setEnabled(ready);
    copy_->setEnabled(ready);
  };
  showAddress();
  connect(&settings, &ServiceSettings::streamOverlayChanged, this, showAddress);

  // This note goes into the outer column, unlike the port's, which sits inside the group next to
  // its field.
  addSettingNote(column, settings, live::SettingField::streamEnabled);
  // Bound last, once the group has its rows. The switch gets its getter, setter, change signal and
  // send call as member pointers.
  bindSwitch(stream, settings, &ServiceSettings::streamEnabled, &ServiceSettings::setStreamEnabled,
             &ServiceSettings::streamEnabledChanged, &ServiceSettings::updateStreamSettings, group);
}

void AdvancedSection::commitPort() {
  // Text that is not a number leaves the port as it was (and shows it).
  if (auto port = ps::parseStreamPort(port_->text().toStdString())) {
    settings_.setStreamPort(*port);
  } else {
    port_->setText(QString::fromStdString(ps::portText(settings_.streamPort())));
  }
}

void AdvancedSection::copyStreamOverlayURL() {
  // Without a ready address the clipboard keeps what it had, and no copied state is shown.
  if (!settings_.streamOverlayURLReady()) return;
  QGuiApplication::clipboard()->setText(settings_.streamOverlayURL());
  // Has to be set before showCopyState, which reads it.
  copied_ = true;
  showCopyState();
  // A later copy does not extend the first one's 1.5 s.
  QTimer::singleShot(kCopiedMs, this, [this] {
    copied_ = false;
    showCopyState();
  });
}

// Emits on every call, even if the value is unchanged: those two copies give true, true, false,
// false, so a listener must cope with repeats.
void AdvancedSection::showCopyState() {
  copy_->setCopied(copied_);
  emit copiedChanged(copied_);
}

}  // namespace app::gui::settings
