// The window the tray item opens: a frameless popup 324 px wide that holds
// one content widget (the popover's RootPopover; a placeholder until one is
// set). Its height follows the content: whenever Qt lays the content out
// again (a section shown or hidden, a panel pushed) the window takes the
// content's height at 324 px, so nothing is clipped by a stale size.
//
// It never grows past the room the screen leaves it (the available area
// under or above its anchor; a window's frame counted in window mode): the
// content then scrolls, by wheel, by PageUp/PageDown/Home/End and the
// arrows when no control takes them, and whenever Tab moves the focus out
// of sight. The content learns that room through its "availableHeight"
// property, so a pushed panel can size itself to fit (RootPopover does).
// At 200 % a 1024×600 screen leaves 300 logical pixels.
//
// It opens under the tray icon when the tray gave its geometry, else at
// the cursor, always inside the screen's available area; a re-fit while
// open places it again from the same anchor (a popover above a bottom
// panel grows upwards). Escape closes it,
// and so does a click anywhere outside; the tray click that closed it does
// not open it again at once (the reopen guard). Translucency needs a
// compositor: without one the popup is painted opaque with rounded
// corners (a mask). Without a tray at all the same content shows in a
// small ordinary window instead.
#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <optional>

#include "core/present/shell/popover_rules.h"

class QScrollArea;
class QScrollBar;

namespace app::gui {

class PopoverHost : public QWidget {
  Q_OBJECT

 public:
  // `translucent` says, each time the popup opens, whether a compositor
  // draws translucent windows.
  explicit PopoverHost(std::function<bool()> translucent, QWidget* parent = nullptr);

  // Replaces the content; the host takes ownership.
  void setContent(QWidget* content);
  QWidget* content() const { return content_; }

  // Opens the popup, or closes it when open. An activation that arrives
  // right after an outside click closed it (that same click) does nothing.
  void toggle(std::optional<QRect> iconGeometry);
  // Opens the popup (brings it forward when open).
  void open(std::optional<QRect> iconGeometry);
  // Shows the content in a small ordinary window, for desktops without a
  // tray; closing it hides it.
  void openAsWindow();
  bool isOpen() const { return isVisible(); }
  bool isWindowMode() const { return windowMode_; }
  // The content's height at the popover's width.
  int contentHeight() const;
  // The tallest the window may be where it opens now.
  int heightLimit() const;
  // The scroll area the content sits in.
  QScrollArea* scrollArea() const { return scroll_; }

  // Where the screen's available area is around a point (the screen's
  // own by default); tests stand in a small screen.
  void setAvailableAreaSource(std::function<QRect(const QPoint&)> source);

 signals:
  void opened();
  void closed();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void setMode(bool window);
  void closeByUs();
  void applyShape();
  // Takes the content's height up to the limit (the popup is placed again
  // on the resize; a window is kept on its screen).
  void refit();
  void scheduleRefit();
  void place();
  void keepWindowOnScreen();
  QPoint anchorPoint() const;
  QRect availableAt(const QPoint& point) const;
  void focusContentIfNothingIs();
  bool scrollByKey(int key);

  std::function<bool()> translucentAvailable_;
  std::function<QRect(const QPoint&)> availableArea_;
  QScrollArea* scroll_;
  QScrollBar* bar_;
  QPointer<QWidget> content_;
  present::shell::ReopenGuard guard_;
  bool configured_ = false;
  bool windowMode_ = false;
  bool translucent_ = false;
  bool refitPending_ = false;
  // Where the popup was last opened from.
  std::optional<QRect> anchorIcon_;
  QPoint anchorCursor_;
};

}  // namespace app::gui
