// The overlay card: a dark rounded card in one of three sizes (tiny,
// compact, expanded; expanded during any incident) with the pulsing status
// dot, the latency, the three metrics, the latency chart, the verdict and,
// while a realtime server is tracked, that server leg. It draws what
// present::overlay::overlayLook() computed and decides nothing itself.
//
// The card paints its own rounded background: translucent token colours
// when the window can be translucent, opaque ones otherwise.
#pragma once

#include <QElapsedTimer>
#include <QPixmap>
#include <QWidget>
#include <deque>
#include <vector>

#include "core/appmodel/types.h"
#include "core/present/overlay/overlay_look.h"
#include "gui/components/animation_clock.h"
#include "gui/overlay/pulsing_dot.h"

namespace app::gui {

class ClampedText;
class Sparkline;
class BaselinePair;
class OverlayTileRow;
class TintedBox;
class InsetDivider;
class CircleIcon;
class Dot;
class SymbolView;
class FramePacer;

class OverlayView : public QWidget {
  Q_OBJECT
 public:
  explicit OverlayView(AnimationClock clock = systemAnimationClock(), QWidget* parent = nullptr);

  void setInputs(const Status& status, const std::deque<Sample>& samples,
                 const std::deque<Sample>& serverSamples, OverlaySize userSize);
  const present::overlay::OverlayLook& look() const { return look_; }

  // Opaque: the card's colours at full strength (no compositor behind).
  void setOpaque(bool opaque);
  bool opaque() const { return opaque_; }

  // The size the card wants: the width of its size (the tiny card's own
  // content) and the height its content needs at that width, measured
  // afresh (every cached layout answer in the card is dropped first, which
  // asks for one more layout pass: for placing and resizing the panel).
  QSize fittingSize() const;
  // The same from the layouts' current answers, for the layout system.
  QSize sizeHint() const override;
  // How many lines the verdict takes on the expanded card; 0 on the others.
  int verdictLines() const;

  static constexpr int kChartFrameMs = 200;
  // How long a changed figure may wait for the dot's next step to be
  // painted with it: an eighth of a second, below what a reader of
  // figures that change a few times a second can tell.
  static constexpr int kFrameHoldMs = 125;
  // How much earlier than its time the dot may step to paint a change with
  // it: well below a step's length (49 ms at the fastest).
  static constexpr int kEarlyStepMs = 30;
  // The frames of the window the view is made in (its own when made
  // without a parent).
  FramePacer& pacer() const { return *pacer_; }
  // Lets the dots copy their steps into the window (see PulsingDot).
  void setWindowPatches(const PulsingDot::PatchesFor& patchesFor);

  // For tests: the parts as shown.
  QWidget* card(OverlaySize size) const;
  PulsingDot* dot(OverlaySize size) const;
  Sparkline* chart() const { return chart_; }
  Sparkline* serverChart() const { return serverChart_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void buildTiny(AnimationClock clock);
  void buildCompact(AnimationClock clock);
  void buildExpanded(AnimationClock clock);
  void showCard(OverlaySize size);
  void applyTiny();
  void applyCompact();
  void applyExpanded(const std::deque<Sample>& samples, const std::deque<Sample>& serverSamples);
  QSize measure() const;

  present::overlay::OverlayLook look_;
  FramePacer* pacer_ = nullptr;
  bool opaque_ = false;
  // The card's rounded background as last painted: every repaint of a part
  // (the dot's, 20 a second) draws the card beneath it again.
  QPixmap background_;
  // The charts take new samples at most every kChartFrameMs: while the
  // network is not healthy the service ticks every 100 ms, and a chart
  // redrawn at every tick costs more than the rest of the card. Samples
  // that come sooner wait for the first of the window's frames after that
  // (no timer of their own: the dot's steps come often enough).
  struct ChartFeed {
    Sparkline* chart = nullptr;
    std::pair<uint64_t, std::size_t> tail{0, 0};  // newest sample and count given
    std::vector<Sample> pending;
    bool hasPending = false;
  };
  void feed(ChartFeed& feed, const std::deque<Sample>& samples);
  void flushCharts();
  ChartFeed chartFeed_, serverChartFeed_;
  QElapsedTimer sinceChartFrame_;
  // The expanded title's size for (title, room).
  QString fittedTitle_;
  double fittedRoom_ = -1;

  QWidget* tiny_ = nullptr;
  PulsingDot* tinyDot_ = nullptr;
  BaselinePair* tinyLatency_ = nullptr;

  QWidget* compact_ = nullptr;
  PulsingDot* compactDot_ = nullptr;
  ClampedText* compactTitle_ = nullptr;
  OverlayTileRow* compactTiles_ = nullptr;
  TintedBox* appPath_ = nullptr;
  SymbolView* appPathIcon_ = nullptr;
  ClampedText* appPathLabel_ = nullptr;
  ClampedText* appPathProbe_ = nullptr;

  QWidget* expanded_ = nullptr;
  PulsingDot* expandedDot_ = nullptr;
  ClampedText* expandedTitle_ = nullptr;
  BaselinePair* headerLoss_ = nullptr;
  BaselinePair* peak_ = nullptr;
  Sparkline* chart_ = nullptr;
  OverlayTileRow* expandedTiles_ = nullptr;
  InsetDivider* divider_ = nullptr;
  QWidget* measurable_ = nullptr;
  Dot* serverDot_ = nullptr;
  ClampedText* serverLabel_ = nullptr;
  BaselinePair* serverLatency_ = nullptr;
  Sparkline* serverChart_ = nullptr;
  OverlayTileRow* serverTiles_ = nullptr;
  TintedBox* statusBlock_ = nullptr;
  CircleIcon* statusIcon_ = nullptr;
  ClampedText* statusLabel_ = nullptr;
  ClampedText* statusText_ = nullptr;
  TintedBox* verdictChip_ = nullptr;
  ClampedText* verdict_ = nullptr;
};

}  // namespace app::gui
