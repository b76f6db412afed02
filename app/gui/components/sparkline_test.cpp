/*
 * Checks the bar chart in two ways. The first tests render it off screen and compare bar counts,
 * heights and colours at chosen pixels. The last one shows it in a window, where an event filter
 * gathers the region of each paint, and checks that new samples repaint no more than the bars that
 * changed. It then compares the window's backing store with a fresh full painting, so a bar
 * wrongly left out of a partial repaint shows up as a difference.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPaintEvent>
#include <QBackingStore>
#include <QWindow>

#include <deque>
#include <functional>

#include "gui/components/sparkline.h"
#include "gui/testing/render.h"
#include "gui/theme/color.h"

namespace app::gui {
namespace {

using present::Token;
using State = ConnectionState;

// The first field counts from 1, so the newest of 2000 samples carries 2000, which the tail test
// reads back as the last bar's id.
std::deque<Sample> samples(std::size_t count, double value, State state = State::healthy) {
  std::deque<Sample> out;
  for (std::size_t i = 0; i < count; ++i) out.push_back(Sample{i + 1, value, state});
  return out;
}

// Runs of `color` along one pixel row: one run per bar.
int runsAlong(const QImage& image, int y, const QColor& color) {
  // A run is counted where a matching pixel follows one that does not match, so the gaps between
  // bars are what separate them.
  int runs = 0;
  bool inside = false;
  for (int x = 0; x < image.width(); ++x) {
    bool hit = testing::near(image.pixelColor(x, y), color, 2);
    if (hit && !inside) ++runs;
    inside = hit;
  }
  return runs;
}

TEST(SparklineWidget, DrawsOneBarPerSlotInTheStatesColour) {
  struct Row {
    int width;
    std::size_t samples;
    int bars;
  };
  // Bars are 8 wide and 3 apart, so n of them need 11n - 3 pixels: 27 take 294 and fit in 300,
  // while 292 holds only 26 (283) and 20 holds two (19). Five samples give five bars however wide
  // the chart is, and a single sample gives none.
  for (const Row& r : {Row{300, 100, 27}, Row{292, 2000, 26}, Row{300, 5, 5}, Row{20, 100, 2},
                       Row{300, 1, 0}}) {
    Sparkline spark;
    spark.setSamples(samples(r.samples, 90));
    // Amber must not show: with multicolour on, the healthy samples' green wins over the chart's
    // own colour.
    spark.setColor(Token::amber);
    spark.setMulticolor(true);
    QImage image = testing::render(spark, QSize(r.width, 36));
    SCOPED_TRACE(r.width);
    EXPECT_EQ(static_cast<int>(spark.bars().size()), r.bars);
    EXPECT_EQ(runsAlong(image, 18, color(Token::green)), r.bars);
  }
}

TEST(SparklineWidget, BarHeightFollowsLatencyAndColourFollowsEachSample) {
  Sparkline spark;
  std::deque<Sample> in = samples(3, 0);
  in[1] = Sample{2, 180, State::degraded};
  in[2] = Sample{3, 90, State::incident};
  spark.setSamples(in);
  spark.setColor(Token::accent);
  spark.setMulticolor(true);
  QImage image = testing::render(spark, QSize(100, 40));
  // Bars at x 35, 46, 57 (a 30-pixel row centred in 100).
  EXPECT_TRUE(testing::near(image.pixelColor(39, 20), color(Token::green), 2));
  // Each probed x is the middle of an 8-pixel bar: 35 + 4, 46 + 4 and 57 + 4.
  EXPECT_TRUE(testing::near(image.pixelColor(50, 20), color(Token::amber), 2));
  EXPECT_TRUE(testing::near(image.pixelColor(61, 20), color(Token::red), 2));
  // 0 ms is 7 tall, 180 ms the full 34 (3 free above and below).
  EXPECT_FALSE(testing::near(image.pixelColor(39, 15), color(Token::green), 40));
  EXPECT_TRUE(testing::near(image.pixelColor(50, 5), color(Token::amber), 2));
  EXPECT_FALSE(testing::near(image.pixelColor(50, 1), color(Token::amber), 40));

  // One colour for every bar when multicolour is off.
  spark.setMulticolor(false);
  QImage single = testing::render(spark, QSize(100, 40));
  for (int x : {39, 50, 61}) EXPECT_TRUE(testing::near(single.pixelColor(x, 20), color(Token::accent), 2));
}

TEST(SparklineWidget, KeepsOnlyTheTailItCouldDraw) {
  Sparkline spark;
  // More than kTailCap, so the front is dropped; marking the newest sample shows that the kept end
  // is the right one.
  std::deque<Sample> many = samples(2000, 10);
  many.back().state = State::incident;
  spark.setSamples(many);
  spark.setMulticolor(true);
  testing::settle(spark, QSize(300, 36));
  auto bars = spark.bars();
  ASSERT_EQ(bars.size(), 27u);
  EXPECT_EQ(bars.back().id, 2000u);
  EXPECT_EQ(bars.back().state, State::incident);
}

// A chart shown in a window, with what each of its paints covered.
class ShownChart : public QObject {
 public:
  ShownChart() {
    window.resize(320, 60);
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(40, 36, 36));
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    chart->setGeometry(12, 8, 292, 44);  // 26 slots
    chart->setMulticolor(true);
    chart->installEventFilter(this);
  }
  void show(const std::deque<Sample>& samples) {
    chart->setSamples(samples);
    window.show();
    // The first showing paints the whole chart. Waiting for that paint and then clearing the
    // region leaves only what later samples cause.
    ASSERT_TRUE(testing::waitFor([&] { return window.windowHandle()->isExposed() && !painted.isEmpty(); }));
    painted = QRegion();
  }
  static void spin() {
    // update() only schedules a paint, so the event loop must run before the painted region means
    // anything.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }
  // The window as the backing store holds it: partial repaints included.
  QImage onScreen() const {
    QPaintDevice* device = window.backingStore()->paintDevice();
    // The cast below holds only for a store backed by a QImage; any other device gives a null
    // image.
    if (device->devType() != QInternal::Image) return {};
    return static_cast<QImage*>(device)->convertToFormat(QImage::Format_RGB32);
  }
  // The window painted afresh, whole.
  QImage repainted() { return window.grab().toImage().convertToFormat(QImage::Format_RGB32); }

  // Declared before chart, whose initializer takes it as parent; the window then owns and deletes
  // the chart.
  QWidget window;
  Sparkline* chart = new Sparkline(&window);
  QRegion painted;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(event)->region();
    return false;
  }
};

// New samples repaint only the bars whose look changed (a flat stretch that
// scrolls repaints nothing), and the chart on screen is the chart a full
// repaint draws.
TEST(SparklineWidget, NewSamplesRepaintOnlyTheBarsThatLookDifferent) {
  using Change = std::function<void(std::deque<Sample>&)>;
  const auto push = [](double ms, State state) {
    return [=](std::deque<Sample>& s) { s.push_back(Sample{s.back().ts + 1, ms, state}); };
  };
  struct Case {
    const char* name;
    std::deque<Sample> start;
    Change change;
    int paintedSlots;  // how many of the 26 slots wide the repaint is, at most; -1: the whole chart
    int rects = 1;     // how many rectangles the repaint is, each one image for the X server
  };
  // Latency cycles through 0, 30, 60, 90 and 120 ms, so neighbours always differ and a scroll by
  // one sample changes the whole row.
  std::deque<Sample> varied;
  for (uint64_t i = 1; i <= 40; ++i)
    varied.push_back(Sample{i, double(i % 5) * 30, i % 3 ? State::healthy : State::incident});
  const Case cases[] = {
      {"every probe lost, scrolling", samples(40, 0, State::incident), push(0, State::incident), 0, 0},
      {"a steady ping, scrolling", samples(40, 25), push(25, State::healthy), 0, 0},
      {"a spike after a steady stretch", samples(40, 25), push(150, State::degraded), 1},
      {"the spike moves on", samples(40, 25),
       [&](std::deque<Sample>& s) {
         push(150, State::degraded)(s);
         push(25, State::healthy)(s);
       },
       2},
      {"a varied stretch scrolls", varied, push(60, State::healthy), 26},
      {"two spikes apart move on", samples(40, 25),
       [&](std::deque<Sample>& s) {
         push(150, State::degraded)(s);
         for (int i = 0; i < 4; ++i) push(25, State::healthy)(s);
         push(150, State::degraded)(s);
         push(25, State::healthy)(s);
       },
       7, 2},
      {"a row still filling up", samples(10, 25), push(25, State::healthy), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShownChart shown;
    shown.show(c.start);
    std::deque<Sample> now = c.start;
    // All pushes land before the single setSamples below, so the rows in between are never drawn.
    // With two spikes, only the bars second and seventh from the end differ from the steady row:
    // two rectangles, spanning six slots.
    c.change(now);
    shown.chart->setSamples(now);
    ShownChart::spin();
    if (c.paintedSlots == 0) {
      EXPECT_TRUE(shown.painted.isEmpty()) << shown.painted.boundingRect().width();
    } else if (c.paintedSlots < 0) {
      EXPECT_EQ(shown.painted.boundingRect(), shown.chart->rect());
    } else {
      ASSERT_FALSE(shown.painted.isEmpty());
      // A bar's slot is 10 wide (8 and a pixel either side), so n neighbouring ones cover 11n - 1
      // pixels; the bound leaves 3 to spare.
      EXPECT_LE(shown.painted.boundingRect().width(), c.paintedSlots * 11 + 2);
    }
    // An empty region counts 0 rectangles, which is what the cases that repaint nothing expect.
    EXPECT_EQ(shown.painted.rectCount(), c.paintedSlots < 0 ? 1 : c.rects);
    // This comes last because grab() makes the chart paint again, which would add to the painted
    // region checked above.
    EXPECT_TRUE(shown.onScreen() == shown.repainted()) << "on screen is not what a full repaint draws";
  }
}

}  // namespace
}  // namespace app::gui
