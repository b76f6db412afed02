// The popover by keyboard alone: Tab and Shift+Tab reach every control of
// the Now panel in order, Space and Return act, the focused control wears
// the ring, Ctrl+Q quits from any panel, Escape closes the innermost layer
// first, and onboarding's button takes Return as soon as the popover opens.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include "gui/components/focus_ring.h"
#include "gui/components/zr_toggle.h"
#include "gui/navigation/panel_header.h"
#include "gui/overlay/overlay_quick_settings.h"
#include "gui/popover/footer_actions.h"
#include "gui/popover/now_panel.h"
#include "gui/popover/onboarding_view.h"
#include "gui/popover/root_popover.h"
#include "gui/popover/testing/model_rig.h"
#include "gui/settings/clear_history_confirm.h"
#include "gui/settings/section_panel.h"
#include "gui/shell/popover_host.h"
#include "gui/testing/render.h"
#include "gui/theme/color.h"

namespace app::gui::popover {
namespace {

using present::popover::Route;
using testing::ModelRig;

// What a screen reader or the popover's log calls the focused control.
QString nameOf(QWidget* w) {
  if (!w) return {};
  if (!w->accessibleName().isEmpty()) return w->accessibleName();
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
  return w->metaObject()->className();
}

struct Popover {
  ModelRig rig;
  int quits = 0;
  PopoverHost host{[] { return false; }};
  RootPopover* root;

  explicit Popover(std::map<std::string, std::string> prefs = {{"onboardingComplete", "true"}})
      : rig(std::move(prefs)) {
    rig.status(testing::healthyStatus());
    rig.samples(30);
    RootPopover::Hooks hooks;
    hooks.quit = [this] { ++quits; };
    hooks.makeOverlaySection = [](qt::AppPreferences& e) -> QWidget* {
      return new OverlayQuickSettings(e);
    };
    root = new RootPopover(*rig.model, AppServices{}, std::move(hooks), RootPopover::Mode::popover);
    host.setContent(root);
    host.open(std::nullopt);
    gui::testing::settle(host);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&host));
  }
  QWidget* focus() const { return QApplication::focusWidget(); }
  void key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(focus() ? focus() : &host, Qt::Key(key), mods);
  }
  // Tab until the control named `name` has the focus; false after a lap.
  bool tabTo(const QString& name) {
    for (int i = 0; i < 60; ++i) {
      if (nameOf(focus()) == name) return true;
      key(Qt::Key_Tab);
    }
    return false;
  }
};

TEST(PopoverKeyboard, TabReachesEveryControlOfTheNowPanelInOrder) {
  Popover p;
  std::vector<QString> order;
  for (int i = 0; i < 30; ++i) {
    p.key(Qt::Key_Tab);
    const QString name = nameOf(p.focus());
    if (!order.empty() && name == order.front()) break;  // a full lap
    order.push_back(name);
  }
  const std::vector<QString> want = {
      "Overlay size", "Auto-hide when healthy", "Click-through", "History", "Session Preflight",
      "Network Report", "Settings", "Pause recording", "Quit Korvanelle"};
  EXPECT_EQ(order, want);
  // Shift+Tab goes back the same way.
  ASSERT_TRUE(p.tabTo("History"));
  p.key(Qt::Key_Backtab);
  EXPECT_EQ(nameOf(p.focus()), "Click-through");
}

TEST(PopoverKeyboard, SpaceAndReturnActAndTheFocusedControlWearsTheRing) {
  Popover p;
  ASSERT_TRUE(p.tabTo("Click-through"));
  auto* toggle = qobject_cast<ZRToggle*>(p.focus());
  ASSERT_NE(toggle, nullptr);
  EXPECT_TRUE(showsFocusRing(toggle));
  // The ring in the accent, round the switch.
  const QImage image = gui::testing::render(*toggle, toggle->size(), 2);
  EXPECT_GT(gui::testing::countNear(image, QRect(0, 0, toggle->width(), 2),
                                    color(present::Token::accent), 40),
            10);
  const bool before = p.rig.model->prefs().clickThrough();
  p.key(Qt::Key_Space);
  EXPECT_EQ(p.rig.model->prefs().clickThrough(), !before);
  p.key(Qt::Key_Return);
  EXPECT_EQ(p.rig.model->prefs().clickThrough(), before);

  // The size picker: arrows choose, the model follows.
  ASSERT_TRUE(p.tabTo("Overlay size"));
  p.rig.model->prefs().updateOverlaySize(OverlaySize::compact);
  p.key(Qt::Key_Right);
  EXPECT_EQ(p.rig.model->prefs().overlaySize(), OverlaySize::expanded);
  p.key(Qt::Key_Left);
  p.key(Qt::Key_Left);
  EXPECT_EQ(p.rig.model->prefs().overlaySize(), OverlaySize::tiny);

  // Return on a row opens its panel.
  ASSERT_TRUE(p.tabTo("Settings"));
  p.key(Qt::Key_Return);
  ASSERT_NE(p.root->panelHeader(), nullptr);
  EXPECT_EQ(p.root->panelHeader()->title(), "Settings");
}

TEST(PopoverKeyboard, CtrlQQuitsFromAnyPanel) {
  Popover p;
  p.key(Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(p.quits, 1);
  p.root->path().push(Route::settingsList());
  p.root->path().push(Route::settingsSection(present::settings::Section::logs));
  gui::testing::settle(p.host);
  p.key(Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(p.quits, 2);
}

TEST(PopoverKeyboard, EscapeClosesTheClearHistoryCardBeforeThePopover) {
  Popover p;
  p.root->path().push(Route::settingsList());
  p.root->path().push(Route::settingsSection(present::settings::Section::logs));
  gui::testing::settle(p.host);
  auto* panel = qobject_cast<SettingsSectionPanel*>(p.root->destination());
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(p.tabTo("Clear history…"));
  QWidget* clearButton = p.focus();
  p.key(Qt::Key_Space);
  ASSERT_TRUE(panel->clearConfirmShown());
  settings::ClearHistoryConfirm* card = panel->clearConfirm();
  // The backdrop lies over the whole window, the header too.
  EXPECT_EQ(card->parentWidget(), &p.host);
  EXPECT_EQ(card->geometry(), p.host.rect());
  // The keys stay on the card: Cancel first, Tab between its two buttons.
  QWidget* cancel = card->cancelButton();
  QWidget* confirm = card->confirmButton();
  EXPECT_EQ(p.focus(), cancel);
  p.key(Qt::Key_Tab);
  EXPECT_EQ(p.focus(), confirm);
  p.key(Qt::Key_Tab);
  EXPECT_EQ(p.focus(), cancel);

  p.key(Qt::Key_Escape);
  EXPECT_FALSE(panel->clearConfirmShown());
  EXPECT_TRUE(p.host.isOpen()) << "Escape closed the card, not the popover";
  EXPECT_EQ(p.focus(), clearButton) << "the focus went back where it was";
  EXPECT_EQ(p.rig.client->sentOf<link::command::ClearHistory>().size(), 0u);
  p.key(Qt::Key_Escape);
  EXPECT_FALSE(p.host.isOpen());
}

TEST(PopoverKeyboard, EscapeClosesAPickersMenuBeforeThePopover) {
  Popover p;
  p.root->path().push(Route::settingsList());
  p.root->path().push(Route::settingsSection(present::settings::Section::general));
  gui::testing::settle(p.host);
  ASSERT_TRUE(p.tabTo("Tray shows"));
  auto* picker = qobject_cast<QComboBox*>(p.focus());
  ASSERT_NE(picker, nullptr);
  p.key(Qt::Key_Space);  // opens its menu
  QWidget* menu = picker->view()->window();
  ASSERT_TRUE(gui::testing::waitFor([&] { return menu->isVisible(); }));
  QTest::keyClick(picker->view(), Qt::Key_Escape);
  ASSERT_TRUE(gui::testing::waitFor([&] { return !menu->isVisible(); }));
  EXPECT_TRUE(p.host.isOpen()) << "Escape closed the menu, not the popover";
  EXPECT_EQ(p.rig.model->prefs().menuBarMetric(), MenuBarMetric::ping);
  p.key(Qt::Key_Escape);
  EXPECT_FALSE(p.host.isOpen());
}

TEST(PopoverKeyboard, OnboardingsButtonTakesReturnAtOnce) {
  Popover p(std::map<std::string, std::string>{});
  OnboardingView* onboarding = p.root->onboarding();
  ASSERT_NE(onboarding, nullptr);
  EXPECT_EQ(p.focus(), onboarding->button());
  p.key(Qt::Key_Return);
  EXPECT_EQ(onboarding->card(), 1);
  p.key(Qt::Key_Return);
  EXPECT_EQ(onboarding->card(), 2);
}

}  // namespace
}  // namespace app::gui::popover
