// The scrolling container of every pushed panel: exactly as tall as its
// content, never shorter than 60, and scrolling once the content is taller
// than the host allows (440 unless the host says otherwise). Its width is
// the parent's.
//
// The host's limit works like an inherited setting: setPanelMaxHeight(host,
// h) applies to every PanelScroll under `host`, including ones created
// later; setMaxHeight() on one panel overrides it.
//
// contentHeightChanged(int) and panelHeightChanged(int) fire whenever the
// content's height changes (a section shown or hidden, a text rewrapped),
// after Qt has laid the content out; a popover re-fits its window on them.
#pragma once

#include <QScrollArea>
#include <optional>

namespace app::gui {

// The slim bar every scrolling part of the popover wears on the dark panel.
QString slimScrollBarStyle();

class PanelScroll : public QScrollArea {
  Q_OBJECT
 public:
  explicit PanelScroll(QWidget* content = nullptr, QWidget* parent = nullptr);

  // Takes ownership; replaces (and deletes) the previous content.
  void setContent(QWidget* content);
  QWidget* content() const { return widget(); }

  void setMaxHeight(int height);
  // The limit in force: this panel's own, else the nearest host's, else 440.
  int maxHeight() const;
  static void setPanelMaxHeight(QWidget* host, int height);

  // The content's height as last measured (0 before the first).
  int contentHeight() const { return contentHeight_; }
  // The height the panel fixes itself to.
  int panelHeight() const { return panelHeight_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 public slots:
  // Measures the content now (normally this happens by itself).
  void remeasure();

 signals:
  void contentHeightChanged(int height);
  void panelHeightChanged(int height);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void scheduleRemeasure();
  int measureContent() const;

  std::optional<int> ownMax_;
  int contentHeight_ = 0;
  int panelHeight_ = 0;
  bool pending_ = false;
};

}  // namespace app::gui
