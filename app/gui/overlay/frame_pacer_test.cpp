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
