// The latency bar chart: one capsule per recent sample, as many as the
// width holds, in one colour or coloured by each sample's state. It fills
// whatever size it is given; callers fix its height (36 in the popover).
//
// New samples repaint only the bars that look different from what was
// painted last: a chart that scrolls a flat or saturated stretch (every
// probe lost, a steady ping) repaints nothing, and each pixel that changes
// is an image sent to the X server.
#pragma once

#include <QColor>
#include <QWidget>
#include <deque>
#include <span>
#include <vector>

#include "core/appmodel/types.h"
#include "core/present/shell/sparkline.h"
#include "core/present/tokens.h"

namespace app::gui {

class Sparkline : public QWidget {
  Q_OBJECT
 public:
  explicit Sparkline(QWidget* parent = nullptr);

  // Samples oldest first. Only the tail a chart could ever draw is kept.
  void setSamples(const std::deque<Sample>& samples);
  void setSamples(std::span<const Sample> samples);
  void setColor(present::Paint color);
  void setColor(present::Token color) { setColor(present::Paint{color, 1}); }
  void setMulticolor(bool multicolor);

  // The bars as drawn at the current size.
  std::vector<present::shell::SparkBar> bars() const;

  // Samples kept for drawing: a bar is 11 pixels, so this covers any
  // realistic width.
  static constexpr std::size_t kTailCap = 512;

  QSize sizeHint() const override { return QSize(200, 36); }
  QSize minimumSizeHint() const override { return QSize(19, 7); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  template <typename Range>
  void keepTail(const Range& samples);

  // One bar as painted: where, and in which colour.
  struct DrawnBar {
    present::shell::BarRect rect;
    QColor color;
    bool operator==(const DrawnBar&) const = default;
  };
  std::vector<DrawnBar> look() const;
  // Asks for a repaint of the bars whose look differs from drawn_.
  void repaintChangedBars();
  QRect slot(const present::shell::BarRect& rect) const;

  std::vector<DrawnBar> drawn_;  // as painted last
  std::vector<Sample> tail_;
  present::Paint color_{present::Token::green, 1};
  bool multicolor_ = false;
};

}  // namespace app::gui
