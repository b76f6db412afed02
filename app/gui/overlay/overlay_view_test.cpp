#include "gui/overlay/overlay_view.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QPaintEvent>
#include <QWindow>
#include <QImage>
#include <QThread>

#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "core/present/shell/breathing.h"
#include "gui/components/sparkline.h"
#include "gui/overlay/frame_pacer.h"
#include "gui/overlay/pulsing_dot.h"
#include "gui/testing/render.h"
#include "gui/theme/color.h"

namespace app::gui {
namespace {

using present::Token;
using State = ConnectionState;

// The clock at the start of a breath: the dot at full size and opacity.
AnimationClock restingClock() {
  return [] { return present::shell::kReferenceDateEpochMs; };
}

const QColor kDesk(0, 0, 0);  // what lies behind the card in these renders

std::deque<Sample> ramp(std::size_t count, State state, double base = 20) {
  std::deque<Sample> out;
  for (std::size_t i = 0; i < count; ++i)
    out.push_back(Sample{1000 + i, base + double(i % 7) * 9, state});
  return out;
}

struct Variant {
  const char* name;
  Status status;
  std::deque<Sample> samples, serverSamples;
};

std::vector<Variant> variants() {
  Status healthy = Status::initial();
  healthy.metrics = Metrics{23.4, 3.2, 0};
  healthy.verdict.text = "Your connection is stable.";

  Status degraded = healthy;
  degraded.state = State::degraded;
  degraded.metrics = Metrics{148.9, 31.7, 1.4};
  degraded.verdict.text = "Latency is higher than usual on your Wi-Fi.";

  Status incident = healthy;
  incident.state = State::incident;
  incident.metrics = Metrics{212.5, 48.1, 12.7};
  incident.verdict.text = "Packets are being lost between your router and your provider.";

  Status validating = degraded;
  validating.serverPresent = true;
  validating.serverLabel = "Valorant EU";
  validating.serverProbeState = EndpointProbeState::validating;

  Status reachable = degraded;
  reachable.serverPresent = true;
  reachable.serverLabel = "Valorant EU";
  reachable.serverProbeState = EndpointProbeState::reachable;
  reachable.serverState = State::healthy;
  reachable.serverMetrics = Metrics{31.8, 2.1, 0.4};

  std::deque<Sample> mixed = ramp(30, State::healthy);
  for (std::size_t i = 20; i < 30; ++i) mixed[i].state = State::degraded;
  return {
      {"healthy", healthy, ramp(30, State::healthy), {}},
      {"degraded", degraded, mixed, {}},
      {"incident", incident, ramp(30, State::incident, 120), {}},
      {"server-validating", validating, mixed, {}},
      {"server-reachable", reachable, mixed, ramp(30, State::healthy, 25)},
  };
}

QColor over(present::Paint paint, const QColor& below) {
  QColor top = color(paint);
  double a = top.alphaF();
  return QColor::fromRgbF(top.redF() * a + below.redF() * (1 - a), top.greenF() * a + below.greenF() * (1 - a),
                          top.blueF() * a + below.blueF() * (1 - a));
}

QImage renderView(OverlayView& view) {
  QImage image = testing::render(view, view.fittingSize(), 1, kDesk);
  if (QString dir = qEnvironmentVariable("OVERLAY_RENDER_DIR"); !dir.isEmpty()) {
    QDir().mkpath(dir);
    image.save(dir + "/" + view.objectName() + ".png");
  }
  return image;
}

QPoint centreIn(const QWidget* child, const QWidget* view) {
  return child->mapTo(view, child->rect().center());
}

int runsAlong(const QImage& image, int y, int x0, int x1, const QColor& color) {
  int runs = 0;
  bool inside = false;
  for (int x = x0; x < x1; ++x) {
    bool hit = testing::near(image.pixelColor(x, y), color, 6);
    if (hit && !inside) ++runs;
    inside = hit;
  }
  return runs;
}

TEST(OverlayView, EverySizeAndVariantRendersAsACard) {
  for (const Variant& v : variants()) {
    for (OverlaySize user : kAllOverlaySizes) {
      OverlayView view(restingClock());
      view.setObjectName(QString("%1-%2").arg(v.name, QString::fromUtf8(rawText(user).data())));
      view.setInputs(v.status, v.samples, v.serverSamples, user);
      SCOPED_TRACE(view.objectName().toStdString());
      const OverlaySize drawn = view.look().size;
      EXPECT_EQ(drawn, v.status.state == State::incident ? OverlaySize::expanded : user);
      QImage image = renderView(view);

      // Widths: compact 210, expanded 268, tiny as wide as its content.
      const int widths[] = {0, 210, 268};
      if (drawn != OverlaySize::tiny) {
        EXPECT_EQ(image.width(), widths[int(drawn)]);
      } else {
        EXPECT_GT(image.width(), 60);
        EXPECT_LT(image.width(), 140);
        EXPECT_LT(image.height(), 40);
      }

      // The rounded card: its corner stays clear, its inside is the card colour.
      const bool incident = v.status.state == State::incident;
      const present::Paint bg{incident ? Token::overlayIncidentBG : Token::overlayBG, 1};
      EXPECT_TRUE(testing::near(image.pixelColor(0, 0), kDesk, 2));
      EXPECT_TRUE(testing::near(image.pixelColor(image.width() / 2, 4), over(bg, kDesk), 3))
          << image.pixelColor(image.width() / 2, 4).name().toStdString();

      // The status dot in the display state's colour.
      const QPoint dot = centreIn(view.dot(drawn), &view);
      EXPECT_TRUE(testing::near(image.pixelColor(dot), color(present::stateToken(v.status.displayState())), 8))
          << image.pixelColor(dot).name().toStdString();
    }
  }
}

TEST(OverlayView, ExpandedCardFacts) {
  auto all = variants();
  auto render = [](const Variant& v, OverlayView& view) {
    view.setObjectName(QString("facts-%1").arg(v.name));
    view.setInputs(v.status, v.samples, v.serverSamples, OverlaySize::expanded);
    return renderView(view);
  };

  {  // Healthy: one bar per slot in the chart, all green.
    OverlayView view(restingClock());
    QImage image = render(all[0], view);
    const QRect chart(view.chart()->mapTo(&view, QPoint()), view.chart()->size());
    EXPECT_EQ(runsAlong(image, chart.center().y(), chart.left(), chart.right(), color(Token::green)),
              int(view.chart()->bars().size()));
    EXPECT_EQ(view.chart()->bars().size(), 21u);  // (234 + 3) / 11
    EXPECT_EQ(testing::countNear(image, QRect(0, 0, 268, image.height()), color(Token::redSoft), 10), 0);
  }
  {  // Incident: the loss in red at the top right, the verdict chip tinted red.
    OverlayView view(restingClock());
    QImage image = render(all[2], view);
    EXPECT_GT(testing::countNear(image, QRect(180, 10, 80, 25), color(Token::redSoft), 40), 10);
    EXPECT_GT(testing::countNear(image, QRect(0, image.height() - 60, 268, 60), color(Token::redText), 40), 10);
    // The outline is red at 0.4 over the desk.
    EXPECT_TRUE(testing::near(image.pixelColor(134, 0), over({Token::red, 0.4}, kDesk), 40))
        << image.pixelColor(134, 0).name().toStdString();
  }
  {  // Validating server: the status block with its amber symbol, no server chart.
    OverlayView view(restingClock());
    QImage image = render(all[3], view);
    EXPECT_FALSE(view.serverChart()->isVisibleTo(&view));
    EXPECT_GT(testing::countNear(image, QRect(0, 0, 268, image.height()), color(Token::amber), 40), 20);
  }
  {  // Reachable server: its own chart of green bars.
    OverlayView view(restingClock());
    QImage image = render(all[4], view);
    ASSERT_TRUE(view.serverChart()->isVisibleTo(&view));
    const QRect chart(view.serverChart()->mapTo(&view, QPoint()), view.serverChart()->size());
    EXPECT_EQ(runsAlong(image, chart.center().y(), chart.left(), chart.right(), color(Token::green)),
              int(view.serverChart()->bars().size()));
  }
}

TEST(OverlayView, CompactShowsTheAppPathOnlyWithAServer) {
  auto all = variants();
  OverlayView view(restingClock());
  view.setInputs(all[1].status, {}, {}, OverlaySize::compact);
  const int without = view.fittingSize().height();
  view.setInputs(all[3].status, {}, {}, OverlaySize::compact);
  const int with = view.fittingSize().height();
  EXPECT_GT(with, without + 20);
  // The tiny card never shows it, and keeps its width whatever the latency.
  view.setInputs(all[3].status, {}, {}, OverlaySize::tiny);
  const QSize tiny = view.fittingSize();
  Status slow = all[3].status;
  slow.metrics.latencyMs = 4321;
  view.setInputs(slow, {}, {}, OverlaySize::tiny);
  EXPECT_EQ(view.fittingSize(), tiny);
}

TEST(OverlayView, FittingSizeDoesNotDependOnWhatWasShownBefore) {
  auto all = variants();
  for (OverlaySize sizeBefore : kAllOverlaySizes) {
    for (const Variant& before : all) {
      for (const Variant& after : all) {
        OverlayView shownBefore(restingClock());
        shownBefore.setInputs(before.status, before.samples, before.serverSamples, sizeBefore);
        testing::settle(shownBefore, shownBefore.fittingSize());
        shownBefore.setInputs(after.status, after.samples, after.serverSamples, OverlaySize::expanded);
        OverlayView fresh(restingClock());
        fresh.setInputs(after.status, after.samples, after.serverSamples, OverlaySize::expanded);
        const QSize size = fresh.fittingSize();
        EXPECT_EQ(shownBefore.fittingSize(), size) << before.name << " then " << after.name;
        // Laid out at that size, no part overlaps the next one.
        shownBefore.resize(size);
        testing::settle(shownBefore, size);
        QWidget* card = shownBefore.card(OverlaySize::expanded);
        int bottom = 0;
        for (QObject* o : card->children()) {
          auto* w = qobject_cast<QWidget*>(o);
          if (!w || !w->isVisibleTo(card)) continue;
          EXPECT_GE(w->geometry().height(), w->sizeHint().height() - 1)
              << before.name << " then " << after.name << ": " << w->metaObject()->className();
          bottom = std::max(bottom, w->geometry().bottom());
        }
        EXPECT_LE(bottom, size.height());
      }
    }
  }
}

TEST(OverlayView, OpaqueWithoutACompositor) {
  OverlayView view(restingClock());
  view.setOpaque(true);
  view.setInputs(variants()[1].status, {}, {}, OverlaySize::compact);
  QImage image = testing::render(view, view.fittingSize(), 1, kDesk);
  QColor solid = color(Token::overlayBG);
  solid.setAlphaF(1);
  EXPECT_TRUE(testing::near(image.pixelColor(105, 4), solid, 2));
}

TEST(OverlayView, ChartsTakeSamplesAtMostFiveTimesASecond) {
  Variant v = variants()[1];
  OverlayView view(restingClock());
  view.setInputs(v.status, v.samples, {}, OverlaySize::expanded);
  ASSERT_FALSE(view.chart()->bars().empty());
  const uint64_t first = view.chart()->bars().back().id;
  // Ticks every 100 ms: the next samples wait for the chart's next frame...
  for (int i = 1; i <= 3; ++i) {
    v.samples.push_back(Sample{v.samples.back().ts + 100, 40, ConnectionState::degraded});
    view.setInputs(v.status, v.samples, {}, OverlaySize::expanded);
  }
  EXPECT_EQ(view.chart()->bars().back().id, first);
  // ...and the newest of them is drawn then.
  EXPECT_TRUE(testing::waitFor([&] { return view.chart()->bars().back().id == v.samples.back().ts; }));
}

// Qt's pooled threads in this process, each with how often it was woken.
std::map<std::string, long> pooledThreadWakes() {
  std::map<std::string, long> out;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    if (name != "Thread (pooled)") continue;
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) out[task.path().filename()] = std::stol(line.substr(24));
    }
  }
  return out;
}

// A card repainted whole, several times a second while figures move, is
// copied on this thread: Qt's raster engine would otherwise hand every tall
// copy to its thread pool and wake several threads for a few kilobytes.
TEST(OverlayView, RepaintingPartsOrTheWholeCardWakesNoOtherThread) {
  const Variant v = variants()[2];  // incident: the tallest card
  OverlayView view(restingClock());
  view.setInputs(v.status, v.samples, v.serverSamples, OverlaySize::expanded);
  view.resize(view.fittingSize());
  view.show();
  ASSERT_TRUE(testing::waitFor([&] { return view.windowHandle()->isExposed(); }));
  ASSERT_GE(view.height(), 200);
  view.repaint();  // the pictures are made once; this is about the copies
  // As when the chart at the top and the verdict at the bottom change
  // together: two parts far apart, and the whole card.
  const QRegion apart = QRegion(0, 10, view.width(), 60) | QRegion(0, view.height() - 70, view.width(), 60);
  const auto before = pooledThreadWakes();
  for (int i = 0; i < 10; ++i) {
    view.repaint(apart);
    view.repaint();
  }
  EXPECT_EQ(pooledThreadWakes(), before);

  // A card that changes height or colour is drawn again, on this thread too.
  view.resize(view.width(), view.height() + 13);
  view.repaint();
  Variant calm = variants()[0];
  view.setInputs(calm.status, calm.samples, calm.serverSamples, OverlaySize::expanded);
  view.repaint();
  EXPECT_EQ(pooledThreadWakes(), before);
}

TEST(OverlayView, DotAnimatesOnlyWhileShown) {
  OverlayView view(restingClock());
  view.setInputs(variants()[1].status, {}, {}, OverlaySize::compact);
  testing::settle(view, view.fittingSize());
  EXPECT_TRUE(view.dot(OverlaySize::compact)->isAnimating());
  EXPECT_FALSE(view.dot(OverlaySize::expanded)->isAnimating());  // the hidden card's
  view.hide();
  EXPECT_FALSE(view.dot(OverlaySize::compact)->isAnimating());
}

// Where the widgets of a tree are painted, in the root's coordinates.
class PaintLog : public QObject {
 public:
  explicit PaintLog(QWidget& root) : root_(root) {
    root.installEventFilter(this);
    for (QWidget* w : root.findChildren<QWidget*>()) w->installEventFilter(this);
  }
  std::vector<QRect> rects;
  QRect bounds() const {
    QRect all;
    for (const QRect& r : rects) all |= r;
    return all;
  }

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      auto* w = static_cast<QWidget*>(object);
      rects.push_back(static_cast<QPaintEvent*>(event)->rect().translated(w->mapTo(&root_, QPoint())));
    }
    return false;
  }

 private:
  QWidget& root_;
};

void spin() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// Shows the compact card and waits until its dot has painted a step: the
// dot's rectangle in the card, or nothing when the card never came up.
std::optional<QRect> showUntilTheDotPaints(OverlayView& view) {
  view.show();
  PulsingDot* dot = view.dot(OverlaySize::compact);
  if (!testing::waitFor([&] { return view.windowHandle()->isExposed() && dot->paintedStep() >= 0; })) return std::nullopt;
  spin();
  return QRect(dot->mapTo(&view, QPoint()), dot->size());
}

// What a card on screen repaints: a step of the breath repaints the dot's
// few pixels and nothing else, a status that shows the same figures
// repaints nothing, and a new figure repaints its own part, not the card.
TEST(OverlayView, RepaintsOnlyWhatChanged) {
  int64_t now = present::shell::kReferenceDateEpochMs + 200;
  OverlayView view([&now] { return now; });
  Status status = variants()[1].status;  // degraded, compact
  view.setInputs(status, {}, {}, OverlaySize::compact);
  view.resize(view.fittingSize());
  const std::optional<QRect> shown = showUntilTheDotPaints(view);
  ASSERT_TRUE(shown);
  PulsingDot* dot = view.dot(OverlaySize::compact);
  const QRect dotRect = *shown;
  PaintLog log(view);

  now = present::shell::steppedPulse(State::degraded, now).nextChangeMs;
  const int step = present::shell::steppedPulse(State::degraded, now).step;
  ASSERT_TRUE(testing::waitFor([&] { return dot->paintedStep() == step; }));
  spin();
  ASSERT_FALSE(log.rects.empty());
  for (const QRect& r : log.rects) EXPECT_TRUE(dotRect.contains(r)) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
  EXPECT_TRUE(dot->isAnimating());

  log.rects.clear();
  status.uptimeMs += 200;  // a new status, the same figures
  view.setInputs(status, {}, {}, OverlaySize::compact);
  spin();
  EXPECT_TRUE(log.rects.empty()) << log.rects.size();

  status.metrics.latencyMs = 152.3;
  view.setInputs(status, {}, {}, OverlaySize::compact);
  ASSERT_TRUE(testing::waitFor([&] { return !log.rects.empty(); }));
  EXPECT_FALSE(log.bounds().intersects(dotRect));
  EXPECT_LT(log.bounds().width() * log.bounds().height(), view.width() * view.height() / 2);
}

// A new figure waits for the dot's next step and is painted with it, in
// the same frame, rather than in a frame of its own.
TEST(OverlayView, AFigurePaintsWithTheDotsNextStep) {
  int64_t now = present::shell::kReferenceDateEpochMs + 200;
  OverlayView view([&now] { return now; });
  Status status = variants()[1].status;
  view.setInputs(status, {}, {}, OverlaySize::compact);
  view.resize(view.fittingSize());
  const std::optional<QRect> shown = showUntilTheDotPaints(view);
  ASSERT_TRUE(shown);
  PulsingDot* dot = view.dot(OverlaySize::compact);
  const QRect dotRect = *shown;
  PaintLog log(view);

  status.metrics.latencyMs = 152.3;
  view.setInputs(status, {}, {}, OverlaySize::compact);
  spin();
  EXPECT_TRUE(log.rects.empty()) << log.rects.size();
  const int frames = view.pacer().frames();
  now = present::shell::steppedPulse(State::degraded, now).nextChangeMs;
  ASSERT_TRUE(testing::waitFor([&] { return view.pacer().frames() > frames; }));
  EXPECT_EQ(view.pacer().frames(), frames + 1);
  EXPECT_TRUE(log.bounds().intersects(dotRect));
  QRect figures;
  for (const QRect& r : log.rects)
    if (!dotRect.contains(r)) figures |= r;
  EXPECT_FALSE(figures.isEmpty());

  // Just before the next step, a new figure takes the step with it at once:
  // no waiting, and no wake-up of its own for the step.
  log.rects.clear();
  const auto coming = present::shell::steppedPulse(State::degraded, now);
  now = coming.nextChangeMs - OverlayView::kEarlyStepMs / 2;
  status.metrics.latencyMs = 98.1;
  view.setInputs(status, {}, {}, OverlaySize::compact);
  spin();
  EXPECT_EQ(view.pacer().frames(), frames + 2);
  EXPECT_EQ(dot->paintedStep(), present::shell::steppedPulse(State::degraded, coming.nextChangeMs).step);
  EXPECT_TRUE(log.bounds().intersects(dotRect));
  EXPECT_FALSE(view.pacer().waiting());
}

}  // namespace
}  // namespace app::gui
