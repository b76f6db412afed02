// A slow coloured halo around a widget while the connection is watched: a
// soft shadow without offset, shaped by the widget's own pixels, whose
// opacity and blur follow the wall clock, so every glow on screen breathes
// in step. Attach it to the widget that should glow (the status badge); the
// halo is drawn on that widget's parent, behind it, so the parent needs
// room around it (the header's padding).
//
// It redraws at most every 50 ms and only while it is active and its
// widget is visible; inactive, nothing extra is drawn. A frame reuses the
// widget's silhouette and its blur at each whole-pixel radius (taken again
// on refresh(), a move or a resize): only the halo's opacity is painted
// anew, so breathing costs little while the popover is open.
#pragma once

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <map>
#include <vector>

#include "core/present/shell/breathing.h"
#include "gui/components/animation_clock.h"

class QWidget;

namespace app::gui {

class BreathingGlow : public QObject {
  Q_OBJECT
 public:
  // Becomes a child of `target` and lives as long as it.
  explicit BreathingGlow(QWidget* target, AnimationClock clock = systemAnimationClock());

  void setColor(const QColor& color);
  QColor color() const { return color_; }
  void setActive(bool active);
  bool isActive() const { return active_; }
  void setClock(AnimationClock clock);

  // Whether the frame timer runs (active and the target visible).
  bool isRunning() const { return timer_.isActive(); }
  // The halo as last applied; a zero look while inactive.
  present::shell::GlowLook look() const { return look_; }
  // Takes the target's silhouette again, reads the clock and redraws the
  // halo now (call it after the target's own look changed).
  void refresh();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // One frame: the clock's look over the kept silhouette.
  void frame();
  void sync();
  void watchParent();
  QRect haloRect() const;  // in the parent's coordinates

  QPointer<QWidget> target_;
  QPointer<QWidget> parent_;
  AnimationClock clock_;
  QTimer timer_;
  QColor color_ = Qt::green;
  bool active_ = false;
  bool refreshing_ = false;
  present::shell::GlowLook look_;
  QImage halo_;  // premultiplied, at the target's pixel density
  // The target's alpha with the halo's margin, in device pixels, and its
  // blur by radius (device pixels), made on first use.
  std::vector<float> silhouette_;
  int silhouetteWidth_ = 0, silhouetteHeight_ = 0;
  qreal dpr_ = 1;
  std::map<int, std::vector<float>> blurred_;
};

}  // namespace app::gui
