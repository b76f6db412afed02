/*
 * Draws and drives a column of settings controls: a segmented size switch and two toggle rows. A
 * press on the switch does not change its selection. It only emits sizePressed, which the section
 * writes to the preferences, and the preferences' change signals run one sync function that sets
 * all three controls. The switch keeps just selected_ and works out its geometry from font metrics
 * on each call, so painting, hit testing, accessibility and the size hint agree through
 * segmentRect.
 */
#include "gui/overlay/overlay_quick_settings.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "core/present/overlay/quick_settings.h"
#include "gui/components/clamped_text.h"
#include "gui/components/focus_ring.h"
#include "gui/components/panel_parts.h"
#include "gui/components/to_qstring.h"
#include "gui/components/zr_toggle.h"
#include "gui/overlay/overlay_parts.h"
#include "gui/theme/color.h"
#include "gui/theme/font.h"
#include "qt/live/app_preferences.h"

namespace app::gui {

namespace po = present::overlay;
using Q = po::QuickSettingsMetrics;
using present::Token;

SizeSegmentedControl::SizeSegmentedControl(QWidget* parent) : QWidget(parent) {
  // Segments are laid out from the left at their natural widths and never stretched, so the
  // control must keep exactly its size hint.
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  setAccessibleName(QStringLiteral("Overlay size"));
  makeSegmentedAccessible(this);
}

void SizeSegmentedControl::setSelected(OverlaySize size) {
  // The section's sync calls this when any of its three preferences changes, often with the same
  // size; returning here spares a repaint and a needless accessibility notice.
  if (size == selected_) return;
  selected_ = size;
  update();
  segmentSelected(this, selectedSegment());
}

QString SizeSegmentedControl::segmentTitle(int index) const {
  if (index < 0 || index >= segmentCount()) return {};
  return toQString(title(kAllOverlaySizes[static_cast<size_t>(index)]));
}

// Gives -1 when selected_ is not in kAllOverlaySizes. The index methods answer that with an empty
// result, and pressSegment ignores it.
int SizeSegmentedControl::selectedSegment() const {
  for (int i = 0; i < segmentCount(); ++i) {
    if (kAllOverlaySizes[static_cast<size_t>(i)] == selected_) return i;
  }
  return -1;
}

QRect SizeSegmentedControl::segmentBounds(int index) const {
  if (index < 0 || index >= segmentCount()) return {};
  return segmentRect(kAllOverlaySizes[static_cast<size_t>(index)]);
}

// Only reports the press. The highlight moves when the owner calls setSelected with the new size.
void SizeSegmentedControl::pressSegment(int index) {
  if (index >= 0 && index < segmentCount()) emit sizePressed(kAllOverlaySizes[static_cast<size_t>(index)]);
}

// At either end the arrow is swallowed without a press: with three segments and the last selected,
// at is 2, and 2 + 1 < 3 fails. Other keys go to the base class, so Tab and shortcuts keep
// working.
void SizeSegmentedControl::keyPressEvent(QKeyEvent* event) {
  const int at = selectedSegment();
  switch (event->key()) {
    case Qt::Key_Left:
      if (at > 0) pressSegment(at - 1);
      return;
    case Qt::Key_Right:
      if (at + 1 < segmentCount()) pressSegment(at + 1);
      return;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      pressSegment(at);
      return;
    default: QWidget::keyPressEvent(event);
  }
}

// Uses the same font as paintEvent and rounds up, so a title is not cut. The 3 must match
// kAllOverlaySizes: a fourth size would get no width here and an empty rectangle from segmentRect.
std::array<int, 3> SizeSegmentedControl::segmentWidths() const {
  QFontMetricsF metrics(pixelFont(Q::segmentPx, Weight::semibold));
  std::array<int, 3> widths{};
  for (std::size_t i = 0; i < widths.size(); ++i)
    widths[i] = int(std::ceil(metrics.horizontalAdvance(toQString(title(kAllOverlaySizes[i]))))) + 2 * Q::segmentPadH;
  return widths;
}

// Walks the segments from the left, so the third starts at switchPad plus the first two widths
// plus two spacings.
QRect SizeSegmentedControl::segmentRect(OverlaySize size) const {
  QFontMetricsF metrics(pixelFont(Q::segmentPx, Weight::semibold));
  const int height = int(std::ceil(metrics.height())) + 2 * Q::segmentPadV;
  int x = Q::switchPad;
  auto widths = segmentWidths();
  for (std::size_t i = 0; i < widths.size(); ++i) {
    if (kAllOverlaySizes[i] == size) return QRect(x, Q::switchPad, widths[i], height);
    x += widths[i] + Q::segmentSpacing;
  }
  return {};
}

// Relies on expanded being the last segment. QRect::right() is the last pixel inside, hence the +
// 1: a segment at x 10 and 50 wide has right() 59 and ends at 60.
QSize SizeSegmentedControl::sizeHint() const {
  const QRect last = segmentRect(OverlaySize::expanded);
  return QSize(last.right() + 1 + Q::switchPad, last.bottom() + 1 + Q::switchPad);
}

void SizeSegmentedControl::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(color(Token::fill06));
  painter.drawRoundedRect(QRectF(rect()), Q::switchRadius, Q::switchRadius);
  painter.setFont(pixelFont(Q::segmentPx, Weight::semibold));
  for (const po::SizeSegmentLook& seg : po::sizeSegments(selected_)) {
    const QRect box = segmentRect(seg.size);
    if (seg.filled) {
      // The previous segment's text left a pen set, which would outline this fill.
      painter.setPen(Qt::NoPen);
      painter.setBrush(color(Token::accent));
      painter.drawRoundedRect(QRectF(box), Q::segmentRadius, Q::segmentRadius);
    }
    painter.setPen(color(seg.textColor));
    painter.drawText(box, Qt::AlignCenter, toQString(seg.title));
  }
  if (showsFocusRing(this)) paintFocusRing(painter, QRectF(rect()), Q::switchRadius);
}

// Acts on the press, not the release. The padding and the gaps between segments belong to no
// segment, so a press there emits nothing.
void SizeSegmentedControl::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  for (OverlaySize size : kAllOverlaySizes) {
    if (segmentRect(size).contains(event->position().toPoint())) {
      emit sizePressed(size);
      return;
    }
  }
}


OverlayQuickSettings::OverlayQuickSettings(qt::AppPreferences& prefs, QWidget* parent)
    : QWidget(parent), prefs_(prefs) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(Q::padH, Q::padTop, Q::padH, Q::padBottom);
  column->setSpacing(Q::spacing);
  auto text = [this](std::string_view words, double px, Weight weight, Token token, int lines = 1) {
    ClampedText* t = makeText(this, px, weight, token, lines);
    t->setText(toQString(words));
    return t;
  };
  column->addWidget(text(po::kQuickSettingsHeader, Q::headerPx, Weight::bold, Token::textFaint));

  auto* sizeRow = new QHBoxLayout;
  sizeRow->addWidget(text(po::kSizeRowTitle, Q::titlePx, Weight::medium, Token::textSecondary), 0,
                     Qt::AlignVCenter);
  sizeRow->addStretch(1);
  size_ = new SizeSegmentedControl(this);
  sizeRow->addWidget(size_, 0, Qt::AlignVCenter);
  column->addLayout(sizeRow);

  auto settingRow = [&](const po::SettingRowText& setting) {
    auto* row = new QHBoxLayout;
    auto* words = new QVBoxLayout;
    words->setSpacing(Q::captionSpacing);
    words->addWidget(text(setting.title, Q::titlePx, Weight::medium, Token::textSecondary));
    // The caption wraps: at the popover's width a long one would be cut.
    words->addWidget(text(setting.caption, Q::captionPx, Weight::regular, Token::textFaint, 0));
    row->addLayout(words, 1);
    auto* toggle = new ZRToggle(this);
    // The visible title is a separate label, so the toggle needs the name itself for a screen
    // reader.
    toggle->setAccessibleName(toQString(setting.title));
    row->addWidget(toggle, 0, Qt::AlignVCenter);
    column->addLayout(row);
    return toggle;
  };
  autoHide_ = settingRow(po::kAutoHideRow);
  clickThrough_ = settingRow(po::kClickThroughRow);

  // Pressing the selected size again still reaches the model (which stores
  // it); the overlay does not resize, its layout being the same.
  connect(size_, &SizeSegmentedControl::sizePressed, this,
          [this](OverlaySize size) { prefs_.updateOverlaySize(size); });
  // Passing this as context ends the connection with the section; prefs_ is a plain reference and
  // must outlive it.
  connect(autoHide_, &ZRToggle::toggled, this, [this](bool on) { prefs_.setAutoHideWhenHealthy(on); });
  connect(clickThrough_, &ZRToggle::toggled, this, [this](bool on) { prefs_.setClickThrough(on); });

  auto sync = [this] {
    size_->setSelected(prefs_.overlaySize());
    autoHide_->setOn(prefs_.autoHideWhenHealthy());
    clickThrough_->setOn(prefs_.clickThrough());
  };
  using P = qt::AppPreferences;
  for (auto signal : {&P::overlaySizeChanged, &P::autoHideWhenHealthyChanged, &P::clickThroughChanged})
    connect(&prefs_, signal, this, sync);
  // Change signals report only later changes, so the stored values are read once here; until then
  // the size switch holds its default, compact.
  sync();
}

}  // namespace app::gui
