#include "gui/overlay/frame_pacer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QWindow>

#include <map>

#include "gui/testing/render.h"

namespace app::gui {
namespace {

using testing::waitFor;

// A window with two parts: `step`, which animates, and `figure`, which
// changes at other moments. Counts the paints each widget gets.
class Rig : public QObject {
 public:
  explicit Rig(int holdMs) {
    window.resize(120, 40);
    step->setGeometry(4, 4, 10, 10);
    figure->setGeometry(40, 4, 60, 20);
    for (QWidget* w : {&window, step, figure}) w->installEventFilter(this);
    pacer = new FramePacer(&window, holdMs);
    window.show();
    EXPECT_TRUE(waitFor([&] { return window.windowHandle()->isExposed() && paints[figure] > 0; }));
    spin();
    paints.clear();
  }
  static void spin() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }

  QWidget window;
  QWidget* step = new QWidget(&window);
  QWidget* figure = new QWidget(&window);
  FramePacer* pacer = nullptr;
  std::map<QObject*, int> paints;  // the window's count is the number of paint passes

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints[watched];
    return false;
  }
};

TEST(FramePacer, AChangeBetweenFramesIsPaintedWithTheNextStepInOnePass) {
  Rig rig(60'000);  // no frame but the step's
  rig.figure->update();
  rig.figure->update(0, 0, 5, 5);
  Rig::spin();
  EXPECT_EQ(rig.paints[rig.figure], 0);
  EXPECT_TRUE(rig.pacer->waiting());

  rig.pacer->frame(rig.step);  // painted now, not in a later pass of the loop
  EXPECT_EQ(rig.paints[&rig.window], 1);
  EXPECT_EQ(rig.paints[rig.step], 1);
  EXPECT_EQ(rig.paints[rig.figure], 1);
  EXPECT_FALSE(rig.pacer->waiting());
  Rig::spin();  // and nothing is left to paint again
  EXPECT_EQ(rig.paints[&rig.window], 1);
  EXPECT_FALSE(rig.pacer->waiting());

  // A step alone paints the step.
  rig.paints.clear();
  rig.pacer->frame(rig.step);
  EXPECT_EQ(rig.paints[rig.step], 1);
  EXPECT_EQ(rig.paints[rig.figure], 0);
}

TEST(FramePacer, WithoutAStepAChangeWaitsNoLongerThanTheHold) {
  Rig rig(300);
  rig.figure->update();
  Rig::spin();
  EXPECT_EQ(rig.paints[rig.figure], 0);
  ASSERT_TRUE(waitFor([&] { return rig.paints[rig.figure] == 1; }));
  EXPECT_EQ(rig.paints[&rig.window], 1);
  EXPECT_EQ(rig.pacer->frames(), 1);
}

// A change waits for the animation's next step only when that comes within
// the hold; when the step is farther off, waiting would be a wake-up of its
// own, and the change is painted in the pass that brought it.
TEST(FramePacer, AChangeWaitsOnlyForAStepDueWithinTheHold) {
  struct Case {
    const char* name;
    int64_t nextStepMs;  // -1: the animation has not told
    bool waits;
  };
  for (const Case& c : {Case{"a step in 60 ms", 60, true}, Case{"a step in 250 ms", 250, false},
                        Case{"no step known", -1, true}}) {
    SCOPED_TRACE(c.name);
    Rig rig(125);
    ASSERT_TRUE(waitFor([&] { return !rig.pacer->waiting(); }));  // the first paint's hold
    rig.paints.clear();
    if (c.nextStepMs >= 0) rig.pacer->stepDueIn(c.nextStepMs);
    rig.figure->update();
    Rig::spin();
    EXPECT_EQ(rig.paints[rig.figure], c.waits ? 0 : 1);
    EXPECT_EQ(rig.pacer->waiting(), c.waits);
  }
  // Once the steps stop, when one comes is unknown again: the change holds.
  Rig rig(125);
  ASSERT_TRUE(waitFor([&] { return !rig.pacer->waiting(); }));
  rig.pacer->stepDueIn(250);
  rig.pacer->stepsStopped();
  rig.figure->update();
  Rig::spin();
  EXPECT_TRUE(rig.pacer->waiting());
}

// Content applied by beforeFrame, at the step's frame or at the end of the
// hold, is painted in that frame and asks for no frame of its own.
TEST(FramePacer, WhatBeforeFrameChangesJoinsTheFrame) {
  for (bool stepped : {true, false}) {
    SCOPED_TRACE(stepped ? "at a step" : "at the end of the hold");
    Rig rig(stepped ? 60'000 : 50);
    int applied = 0;
    rig.pacer->beforeFrame.push_back([&] {
      ++applied;
      rig.figure->update();
    });
    rig.pacer->request();
    EXPECT_EQ(applied, 0);
    if (stepped)
      rig.pacer->frame(rig.step);
    else
      ASSERT_TRUE(waitFor([&] { return rig.pacer->frames() == 1; }));
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(rig.paints[rig.figure], 1);
    EXPECT_EQ(rig.paints[&rig.window], 1);
    Rig::spin();
    EXPECT_FALSE(rig.pacer->waiting());
    EXPECT_EQ(rig.paints[&rig.window], 1);
  }
}

// A step whose part is hidden still paints what waits.
TEST(FramePacer, AFrameOfAHiddenPartPaintsWhatWaits) {
  Rig rig(60'000);
  rig.step->hide();
  Rig::spin();
  rig.paints.clear();
  rig.figure->update();
  Rig::spin();
  rig.pacer->frame(rig.step);
  EXPECT_EQ(rig.paints[rig.figure], 1);
  EXPECT_FALSE(rig.pacer->waiting());
}

}  // namespace
}  // namespace app::gui
