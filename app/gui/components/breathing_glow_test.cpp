#include <gtest/gtest.h>

#include <QPainter>
#include <QWidget>

#include "gui/components/breathing_glow.h"
#include "core/present/shell/breathing.h"
#include "gui/testing/render.h"

namespace app::gui {
namespace {

constexpr int64_t kRef = present::shell::kReferenceDateEpochMs;

// An opaque white square, the thing that glows.
class Square : public QWidget {
 public:
  using QWidget::QWidget;
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::white); }
};

struct Scene {
  QWidget parent;
  Square* square = new Square(&parent);
  int64_t now = kRef;
  BreathingGlow* glow = new BreathingGlow(square, [this] { return now; });
  Scene() {
    square->setGeometry(20, 20, 20, 20);
    glow->setColor(QColor(48, 209, 88));
  }
  // The colour just outside the square's right edge.
  QColor beside() {
    QImage image = testing::render(parent, QSize(60, 60), 1, Qt::black);
    return image.pixelColor(41, 30);
  }
};

TEST(BreathingGlowWidget, HaloFollowsTheInjectedClock) {
  Scene scene;
  EXPECT_EQ(scene.beside(), QColor(Qt::black));  // inactive: nothing drawn
  scene.glow->setActive(true);
  struct Row {
    int64_t at;
    double opacity, radius;
    bool visibleBeside;
  };
  // Opacity (1 − phase) × 0.45, blur 7 × phase, no offset: tight and
  // strongest at phase 0 (hidden under the square), spread at 0.5, gone at 1.
  for (const Row& r : {Row{kRef, 0.45, 0, false}, Row{kRef + 1300, 0.225, 3.5, true},
                       Row{kRef + 2600, 0, 7, false}, Row{kRef + 5200, 0.45, 0, false}}) {
    SCOPED_TRACE(r.at - kRef);
    scene.now = r.at;
    scene.glow->refresh();
    EXPECT_NEAR(scene.glow->look().opacity, r.opacity, 1e-9);
    EXPECT_NEAR(scene.glow->look().radius, r.radius, 1e-9);
    QColor beside = scene.beside();
    EXPECT_EQ(beside.green() > 10, r.visibleBeside) << beside.name().toStdString();
    // The halo has the glow's hue.
    if (r.visibleBeside) {
      EXPECT_GT(beside.green(), beside.red());
    }
  }
  scene.glow->setActive(false);
  EXPECT_EQ(scene.glow->look().radius, 0);
  EXPECT_EQ(scene.beside(), QColor(Qt::black));
}

TEST(BreathingGlowWidget, TimerRunsOnlyWhileActiveAndVisible) {
  Scene scene;
  scene.glow->setActive(true);
  EXPECT_FALSE(scene.glow->isRunning());
  testing::settle(scene.parent, QSize(60, 60));
  EXPECT_TRUE(scene.glow->isRunning());
  // The frames pick up the clock by themselves.
  scene.now = kRef + 2600;
  EXPECT_TRUE(testing::waitFor([&] { return scene.glow->look().radius == 7; }));
  scene.parent.hide();  // the popover closes
  EXPECT_FALSE(scene.glow->isRunning());
  scene.parent.show();
  EXPECT_TRUE(scene.glow->isRunning());
  scene.glow->setActive(false);
  EXPECT_FALSE(scene.glow->isRunning());
}

}  // namespace
}  // namespace app::gui
