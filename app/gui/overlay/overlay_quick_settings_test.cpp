#include "gui/overlay/overlay_quick_settings.h"

#include <gtest/gtest.h>

#include <QMouseEvent>

#include "gui/components/zr_toggle.h"
#include "gui/testing/render.h"
#include "gui/theme/color.h"
#include "qt/testing/engine_rig.h"

namespace app::gui {
namespace {

void click(QWidget* w, QPoint at) {
  QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(w, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &release);
}

TEST(OverlayQuickSettings, ControlsWriteTheModelAndFollowIt) {
  qt::testing::EngineRig rig({{"overlay.size", "tiny"}, {"overlay.clickThrough", "false"}});
  OverlayQuickSettings section(rig.model->prefs());
  QImage image = testing::render(section, QSize(324, section.sizeHint().height()));

  // Restored preferences are shown: Tiny selected, click-through off.
  SizeSegmentedControl* size = section.sizeControl();
  EXPECT_EQ(size->selected(), OverlaySize::tiny);
  EXPECT_TRUE(section.autoHideToggle()->isOn());
  EXPECT_FALSE(section.clickThroughToggle()->isOn());
  // The selected segment is drawn on the accent.
  const QRect tiny = size->segmentRect(OverlaySize::tiny);
  const QPoint inTiny = size->mapTo(&section, tiny.topLeft() + QPoint(3, tiny.height() / 2));
  EXPECT_TRUE(testing::near(image.pixelColor(inTiny), color(present::Token::accent), 3))
      << image.pixelColor(inTiny).name().toStdString();

  // Pressing a segment stores it; pressing the selected one again still
  // reaches the model (it writes the key again).
  click(size, size->segmentRect(OverlaySize::expanded).center());
  EXPECT_EQ(rig.model->prefs().overlaySize(), OverlaySize::expanded);
  EXPECT_EQ(rig.store->values["overlay.size"], "expanded");
  int sizeSignals = 0;
  QObject::connect(&rig.model->prefs(), &qt::AppPreferences::overlaySizeChanged, [&] { ++sizeSignals; });
  rig.store->values.erase("overlay.size");
  click(size, size->segmentRect(OverlaySize::expanded).center());
  EXPECT_EQ(rig.store->values["overlay.size"], "expanded");
  EXPECT_EQ(sizeSignals, 0);  // unchanged: the overlay is not resized

  // The switches write their properties at once.
  click(section.clickThroughToggle(), section.clickThroughToggle()->rect().center());
  EXPECT_TRUE(rig.model->prefs().clickThrough());
  click(section.autoHideToggle(), section.autoHideToggle()->rect().center());
  EXPECT_FALSE(rig.model->prefs().autoHideWhenHealthy());

  // Changes from elsewhere (Settings, the hot key) show at once.
  rig.model->prefs().setOverlaySize(OverlaySize::compact);
  rig.model->prefs().setClickThrough(false);
  EXPECT_EQ(size->selected(), OverlaySize::compact);
  EXPECT_FALSE(section.clickThroughToggle()->isOn());
}

}  // namespace
}  // namespace app::gui
