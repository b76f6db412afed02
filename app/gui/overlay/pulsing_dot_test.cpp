#include "gui/overlay/pulsing_dot.h"

#include <gtest/gtest.h>

#include <QBackingStore>
#include <QCoreApplication>
#include <QEvent>
#include <QPainter>
#include <QWindow>

#include <cstring>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "core/present/shell/breathing.h"
#include "core/present/tokens.h"
#include "gui/testing/render.h"
#include "gui/theme/color.h"

namespace app::gui {
namespace {

// The dot as it was drawn before steps were kept as images: an antialiased
// circle at the step's opacity and scale, straight onto the background.
QImage drawnDirectly(ConnectionState state, int64_t at, QSize size, qreal dpr, const QColor& background) {
  QImage image((QSizeF(size) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr);
  image.fill(background);
  const auto pulse = present::shell::steppedPulse(state, at);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setOpacity(pulse.look.opacity);
  painter.setBrush(color(present::stateToken(state)));
  const double d = 9 * pulse.look.scale;
  painter.drawEllipse(QPointF(size.width() / 2.0, size.height() / 2.0), d / 2, d / 2);
  return image;
}

int largestDifference(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return 255;
  int worst = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
      worst = std::max({worst, std::abs(p.red() - q.red()), std::abs(p.green() - q.green()),
                        std::abs(p.blue() - q.blue())});
    }
  }
  return worst;
}

// Every step of a breath, in each state's colour, at 1× and 2×, looks as
// the circle drawn straight onto the card, and a new state brings its own
// colour at once (the kept images are the old state's).
TEST(PulsingDot, EachStepLooksAsTheCircleDrawnDirectly) {
  const QColor card(28, 28, 34);
  int64_t now = 0;
  PulsingDot dot(9, [&] { return now; });
  for (qreal dpr : {1.0, 2.0}) {
    for (ConnectionState state : {ConnectionState::healthy, ConnectionState::incident, ConnectionState::degraded}) {
      dot.setState(state);
      for (now = 0; now < 3200; now += 40) {
        SCOPED_TRACE(::testing::Message() << "dpr " << dpr << " state " << int(state) << " at " << now);
        const QImage shown = app::gui::testing::render(dot, QSize(9, 9), dpr, card);
        ASSERT_LE(largestDifference(shown, drawnDirectly(state, now, QSize(9, 9), dpr, card)), 2);
      }
    }
  }
}

// Whether two images hold the same pixels byte for byte, whatever format
// they are labelled with: the bytes are what the window system gets.
bool sameBytes(const QImage& a, const QImage& b) {
  if (a.size() != b.size() || a.depth() != 32 || b.depth() != 32) return false;
  for (int y = 0; y < a.height(); ++y)
    if (std::memcmp(a.constScanLine(y), b.constScanLine(y), size_t(a.width()) * 4) != 0) return false;
  return true;
}

// Patches kept in memory: what was kept under each id, and each put.
struct PatchLog {
  std::map<int, QImage> kept;
  std::vector<std::pair<int, QPoint>> puts;
  std::vector<uint64_t> windows;  // one per set of patches made
};

struct FakePatches final : desktop::WindowPatches {
  explicit FakePatches(PatchLog& l) : log(l) {}
  bool keep(int id, int width, int height, const uint8_t* pixels, int bytesPerLine) override {
    log.kept[id] =
        QImage(pixels, width, height, bytesPerLine, QImage::Format_ARGB32_Premultiplied).copy();
    return true;
  }
  bool put(int id, int x, int y) override {
    if (!log.kept.count(id)) return false;
    log.puts.emplace_back(id, QPoint(x, y));
    return true;
  }
  PatchLog& log;
};

// A card with a half-transparent plate, the dot on the plate,
// shown on the offscreen screen; the clock is the test's.
struct DotCard : QObject {
  int64_t now = 0;
  PatchLog log;
  QWidget card;
  QWidget* plate;
  PulsingDot* dot;
  int dotPaints = 0;

  DotCard() {
    // Opaque: the offscreen screen's window images have no alpha, and Qt
    // clears a translucent window's pixels only where they have.
    card.setWindowFlags(Qt::FramelessWindowHint);
    card.setAutoFillBackground(true);
    QPalette p = card.palette();
    p.setColor(QPalette::Window, QColor(28, 28, 34));
    card.setPalette(p);
    card.resize(80, 60);
    plate = new QWidget(&card);
    plate->setGeometry(6, 5, 50, 40);
    plate->setAutoFillBackground(true);
    setPlate(QColor(60, 20, 30, 200));
    dot = new PulsingDot(9, [this] { return now; }, plate);
    dot->setGeometry(12, 9, 9, 9);
    dot->setState(ConnectionState::incident);
    dot->installEventFilter(this);
    dot->setWindowPatches([this](uint64_t window) {
      log.windows.push_back(window);
      return std::make_unique<FakePatches>(log);
    });
    card.show();
    EXPECT_TRUE(app::gui::testing::waitFor([&] { return card.windowHandle()->isExposed() && dotPaints > 0; }));
  }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++dotPaints;
    return false;
  }
  void setPlate(const QColor& c) {
    QPalette p = plate->palette();
    p.setColor(QPalette::Window, c);
    plate->setPalette(p);
  }
  // Moves the clock to the dot's next step and waits for the dot to take it.
  int nextStep() {
    now = present::shell::steppedPulse(dot->state(), now).nextChangeMs;
    const int step = present::shell::steppedPulse(dot->state(), now).step;
    EXPECT_TRUE(app::gui::testing::waitFor([&] { return dot->paintedStep() == step; }));
    return step;
  }
  // The dot as Qt paints it into the window's image now.
  QImage painted() {
    dot->repaint();
    const auto* image = static_cast<const QImage*>(card.backingStore()->paintDevice());
    return image->copy(QRect(dot->mapTo(&card, QPoint(0, 0)), dot->size()));
  }
};

// Once the window has painted the dot whole, each step goes straight to the
// window as a patch, with no repaint, at the dot's place, and the patch is
// what Qt paints at that step, pixel for pixel, over the plate as it is
// (also after the plate changes colour and after a new state). A paint of
// part of the dot, a move and a new state each send the next step back to
// a repaint, after which patches go on; the patches are made once per
// window.
TEST(PulsingDot, StepsArePutIntoTheWindowAsTheyWouldBePainted) {
  DotCard rig;
  const QPoint at = rig.dot->mapTo(&rig.card, QPoint(0, 0));
  auto expectStepsPut = [&](int count) {
    for (int i = 0; i < count; ++i) {
      const int paints = rig.dotPaints;
      const size_t puts = rig.log.puts.size();
      const int step = rig.nextStep();
      SCOPED_TRACE(::testing::Message() << "step " << step << " at " << rig.now);
      ASSERT_EQ(rig.dotPaints, paints) << "repainted";
      ASSERT_EQ(rig.log.puts.size(), puts + 1);
      EXPECT_EQ(rig.log.puts.back(), std::make_pair(step, rig.dot->mapTo(&rig.card, QPoint(0, 0))));
      const QImage patch = rig.log.kept.at(step);
      EXPECT_TRUE(sameBytes(rig.log.kept.at(step), rig.painted()));
    }
  };
  auto expectStepRepainted = [&](const char* why) {
    SCOPED_TRACE(why);
    const int paints = rig.dotPaints;
    const size_t puts = rig.log.puts.size();
    rig.nextStep();
    EXPECT_GT(rig.dotPaints, paints);
    EXPECT_EQ(rig.log.puts.size(), puts);
  };

  expectStepsPut(14);  // a whole breath, up and down
  EXPECT_EQ(rig.log.puts.front().second, at);

  const int paintsBefore = rig.dotPaints;
  rig.setPlate(QColor(20, 90, 40, 120));  // repaints the plate and the dot on it
  ASSERT_TRUE(app::gui::testing::waitFor([&] { return rig.dotPaints > paintsBefore; }));
  expectStepsPut(3);

  rig.card.update(QRect(at + QPoint(5, 0), QSize(20, 20)));  // half the dot
  QCoreApplication::processEvents();
  expectStepRepainted("a part of the dot painted");
  expectStepsPut(2);

  rig.dot->move(rig.dot->pos() + QPoint(7, 3));
  expectStepRepainted("the dot moved");
  expectStepsPut(2);

  rig.dot->setState(ConnectionState::degraded);
  expectStepRepainted("a new state");
  expectStepsPut(2);
  EXPECT_EQ(rig.log.windows, std::vector<uint64_t>{rig.card.internalWinId()});
}

// Without patches from the desktop, every step is a repaint.
TEST(PulsingDot, StepsAreRepaintedWhenTheDesktopKeepsNoPatches) {
  DotCard rig;
  rig.dot->setWindowPatches([](uint64_t) { return std::unique_ptr<desktop::WindowPatches>(); });
  for (int i = 0; i < 4; ++i) {
    const int paints = rig.dotPaints;
    rig.nextStep();
    EXPECT_GT(rig.dotPaints, paints);
  }
  EXPECT_TRUE(rig.log.puts.empty());
}

}  // namespace
}  // namespace app::gui
