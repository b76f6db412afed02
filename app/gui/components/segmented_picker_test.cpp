/*
 * Checks the picker's hover lighting and its two signals by sending it Qt events, then reading
 * back its state, its pixels and the recorded emissions. Small helpers build the look, make the
 * hover events and cut one segment out of a rendering. Each case builds its own picker, so no
 * choice or hover state carries over.
 */
#include "gui/components/segmented_picker.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHoverEvent>
#include <QSignalSpy>
#include <QTest>

#include "gui/testing/render.h"

namespace app::gui {
namespace {

const QStringList kItems{"24 hours", "48 hours", "7 days"};
constexpr QSize kSize(300, 26);

SegmentedLook pointerLook() {
  SegmentedLook look;
  look.pointerLit = true;
  return look;
}

// A hover event as Qt sends it to a widget with WA_Hover under the pointer.
void hover(SegmentedPicker& picker, QEvent::Type type, QPointF at) {
  // The event goes straight to the widget, so the attribute Qt would otherwise keep is set by
  // hand: on for enter and move, off for leave.
  picker.setAttribute(Qt::WA_UnderMouse, type != QEvent::HoverLeave);
  QHoverEvent event(type, at, picker.mapToGlobal(at), QPointF(-1, -1));
  QApplication::sendEvent(&picker, &event);
}

// Since C++17 the render call is sequenced before copy's argument, so segmentRect is asked only
// after the picker was rendered at kSize.
QImage segment(SegmentedPicker& picker, int index) {
  return testing::render(picker, kSize).copy(picker.segmentRect(index).toAlignedRect());
}

TEST(SegmentedPicker, ThePointerLightsASegmentOnlyWhereTheLookAsks) {
  struct Case {
    const char* look;
    SegmentedLook style;
    bool lights;
  } cases[] = {{"plain", SegmentedLook{}, false}, {"pointer", pointerLook(), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.look);
    SegmentedPicker picker(kItems, c.style);
    EXPECT_EQ(picker.testAttribute(Qt::WA_Hover), c.lights);
    const QImage unlit = segment(picker, 2);
    hover(picker, QEvent::HoverEnter, picker.segmentRect(2).center());
    EXPECT_EQ(picker.litSegment(), c.lights ? 2 : -1);
    EXPECT_EQ(segment(picker, 2) != unlit, c.lights);
    hover(picker, QEvent::HoverMove, picker.segmentRect(0).center());
    EXPECT_EQ(picker.litSegment(), c.lights ? 0 : -1) << "the chosen one is lit as chosen";
    EXPECT_EQ(segment(picker, 2), unlit);
    hover(picker, QEvent::HoverMove, picker.segmentRect(2).center());
    hover(picker, QEvent::HoverLeave, QPointF(-1, -1));
    EXPECT_EQ(picker.litSegment(), -1);
    EXPECT_EQ(segment(picker, 2), unlit);
  }
}

TEST(SegmentedPicker, OnlyTheUsersChoiceIsPicked) {
  SegmentedPicker picker(kItems);
  QSignalSpy changed(&picker, &SegmentedPicker::currentChanged);
  QSignalSpy picked(&picker, &SegmentedPicker::picked);
  picker.setCurrent(1);
  EXPECT_EQ(changed.size(), 1);
  EXPECT_TRUE(picked.isEmpty());

  testing::render(picker, kSize);
  QTest::mouseClick(&picker, Qt::LeftButton, {}, picker.segmentRect(2).center().toPoint());
  QTest::keyClick(&picker, Qt::Key_Left);
  QTest::keyClick(&picker, Qt::Key_Left);
  QTest::keyClick(&picker, Qt::Key_Left);  // already the first
  picker.pressSegment(2);                  // a screen reader's press
  ASSERT_EQ(picked.size(), 4);
  EXPECT_EQ(picked[0][0].toInt(), 2);
  EXPECT_EQ(picked[1][0].toInt(), 1);
  EXPECT_EQ(picked[2][0].toInt(), 0);
  EXPECT_EQ(picked[3][0].toInt(), 2);
  // One change from setCurrent plus the four picks (2, 1, 0, 2); the third Left finds the choice
  // already at 0 and emits neither signal.
  EXPECT_EQ(changed.size(), 5);
}

}  // namespace
}  // namespace app::gui
