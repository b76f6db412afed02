// The popover's "OVERLAY" section: the overlay's size, auto-hide while
// healthy, and click-through, changed in place without opening Settings.
// Every control writes its EngineClient property at once (the model stores
// it and the overlay controller reacts) and follows the property when
// anything else changes it.
#pragma once

#include <QWidget>
#include <array>
#include <iterator>

#include "core/appmodel/types.h"
#include "gui/components/accessibility.h"

namespace app::qt {
class AppPreferences;
}

namespace app::gui {

class ZRToggle;

// Three segments, Tiny, Compact and Expanded; pressing any, the selected
// one too, reports its size. From the keyboard (Tab reaches it; the focus
// ring shows) Left and Right press the neighbouring size, Space and Return
// the selected one. To a screen reader it is a row of tabs.
class SizeSegmentedControl : public QWidget, public SegmentedAccess {
  Q_OBJECT
 public:
  explicit SizeSegmentedControl(QWidget* parent = nullptr);
  void setSelected(OverlaySize size);
  OverlaySize selected() const { return selected_; }
  // Where each segment is drawn, in the control's coordinates.
  QRect segmentRect(OverlaySize size) const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

  int segmentCount() const override { return static_cast<int>(std::size(kAllOverlaySizes)); }
  QString segmentTitle(int index) const override;
  int selectedSegment() const override;
  QRect segmentBounds(int index) const override;
  void pressSegment(int index) override;

 signals:
  void sizePressed(OverlaySize size);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::array<int, 3> segmentWidths() const;
  OverlaySize selected_ = OverlaySize::compact;
};

class OverlayQuickSettings : public QWidget {
  Q_OBJECT
 public:
  explicit OverlayQuickSettings(qt::AppPreferences& prefs, QWidget* parent = nullptr);

  SizeSegmentedControl* sizeControl() const { return size_; }
  ZRToggle* autoHideToggle() const { return autoHide_; }
  ZRToggle* clickThroughToggle() const { return clickThrough_; }

 private:
  qt::AppPreferences& prefs_;
  SizeSegmentedControl* size_;
  ZRToggle* autoHide_;
  ZRToggle* clickThrough_;
};

}  // namespace app::gui
