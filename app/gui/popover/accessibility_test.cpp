// What a screen reader finds in the popover, read through Qt's
// accessibility interface (the tree AT-SPI hands out): every figure with a
// name and a value, every picker segment with its title and whether it is
// selected, the switches with their titles and states. The Now panel's
// tree is printed for looking at.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QMetaEnum>
#include <iostream>

#include "gui/components/accessibility.h"
#include "gui/components/metric_tiles.h"
#include "gui/components/segmented_picker.h"
#include "gui/components/stat_tile.h"
#include "gui/components/zr_toggle.h"
#include "gui/overlay/overlay_quick_settings.h"
#include "gui/popover/now_panel.h"
#include "gui/popover/recap_card.h"
#include "gui/popover/root_popover.h"
#include "gui/popover/testing/model_rig.h"
#include "gui/report/window_picker.h"
#include "gui/session/recap_parts.h"
#include "gui/shell/popover_host.h"
#include "gui/testing/render.h"

namespace app::gui::popover {
namespace {

using testing::ModelRig;

QAccessibleInterface* a11y(QObject* o) { return QAccessible::queryAccessibleInterface(o); }

QString roleName(QAccessible::Role role) {
  return QString::fromLatin1(QMetaEnum::fromType<QAccessible::Role>().valueToKey(role));
}

// One line per visible object: role, "name", = value, and its states.
void print(QAccessibleInterface* node, int depth, QString& out) {
  if (!node || !node->isValid() || node->state().invisible) return;
  QString line = QString(depth * 2, QLatin1Char(' ')) + roleName(node->role());
  const QString name = node->text(QAccessible::Name);
  const QString value = node->text(QAccessible::Value);
  if (!name.isEmpty()) line += QStringLiteral(" \"%1\"").arg(name);
  if (!value.isEmpty()) line += QStringLiteral(" = %1").arg(value);
  const QAccessible::State st = node->state();
  if (st.checkable) line += st.checked ? QStringLiteral(" [on]") : QStringLiteral(" [off]");
  if (st.selectable && st.selected) line += QStringLiteral(" [selected]");
  if (st.focusable) line += QStringLiteral(" [focusable]");
  out += line + QLatin1Char('\n');
  for (int i = 0; i < node->childCount(); ++i) print(node->child(i), depth + 1, out);
}

// The segments of a picker: title and selected, in order.
std::vector<std::pair<QString, bool>> segments(QObject* picker) {
  std::vector<std::pair<QString, bool>> out;
  QAccessibleInterface* node = a11y(picker);
  for (int i = 0; node && i < node->childCount(); ++i) {
    QAccessibleInterface* s = node->child(i);
    EXPECT_EQ(s->role(), QAccessible::PageTab);
    out.emplace_back(s->text(QAccessible::Name), s->state().selected);
  }
  return out;
}

void expectFigure(QWidget* w, const QString& name, const QString& value) {
  QAccessibleInterface* node = a11y(w);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->role(), QAccessible::StaticText) << name.toStdString();
  EXPECT_EQ(node->text(QAccessible::Name), name);
  EXPECT_EQ(node->text(QAccessible::Value), value) << name.toStdString();
}

TEST(Accessibility, TheNowPanelReadsAsFiguresSwitchesAndPickers) {
  ModelRig rig;
  rig.status(testing::healthyStatus());
  rig.samples(30);
  rig.sessions({testing::finishedSession("s-1", "Valorant", 87, "Smooth session.")});
  PopoverHost host([] { return false; });
  RootPopover::Hooks hooks;
  hooks.makeOverlaySection = [](qt::AppPreferences& e) -> QWidget* {
    return new OverlayQuickSettings(e);
  };
  auto* root = new RootPopover(*rig.model, AppServices{}, std::move(hooks), RootPopover::Mode::popover);
  host.setContent(root);
  host.open(std::nullopt);
  gui::testing::settle(host);
  NowPanel* now = root->nowPanel();
  ASSERT_NE(now, nullptr);

  // The figures (23.7 ms, no loss, 3.2 ms of jitter).
  expectFigure(now->tiles()->tile(0), "Ping", "23 milliseconds");
  expectFigure(now->tiles()->tile(1), "Loss", "0 percent");
  expectFigure(now->tiles()->tile(2), "Jitter", "3 milliseconds");
  ASSERT_TRUE(now->recapCard()->isVisible());
  expectFigure(now->recapCard()->ringWidget(), "Score", "87 of 100");
  // A new status is read at once.
  Status s = testing::healthyStatus();
  s.metrics.latencyMs = std::nullopt;
  rig.status(s);
  expectFigure(now->tiles()->tile(0), "Ping", "not measured");

  // The overlay's size picker: three tabs, the model's size selected; a
  // screen reader's press chooses as a click does.
  auto* overlay = qobject_cast<OverlayQuickSettings*>(now->overlaySection());
  ASSERT_NE(overlay, nullptr);
  rig.model->prefs().updateOverlaySize(OverlaySize::compact);
  QAccessibleInterface* picker = a11y(overlay->sizeControl());
  EXPECT_EQ(picker->role(), QAccessible::PageTabList);
  EXPECT_EQ(picker->text(QAccessible::Name), "Overlay size");
  using Seg = std::vector<std::pair<QString, bool>>;
  EXPECT_EQ(segments(overlay->sizeControl()),
            (Seg{{"Tiny", false}, {"Compact", true}, {"Expanded", false}}));
  picker->child(2)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(rig.model->prefs().overlaySize(), OverlaySize::expanded);
  EXPECT_EQ(segments(overlay->sizeControl()),
            (Seg{{"Tiny", false}, {"Compact", false}, {"Expanded", true}}));

  // The switches carry their row's title and state.
  QAccessibleInterface* clickThrough = a11y(overlay->clickThroughToggle());
  EXPECT_EQ(clickThrough->text(QAccessible::Name), "Click-through");
  EXPECT_TRUE(clickThrough->state().checkable);
  EXPECT_EQ(bool(clickThrough->state().checked), rig.model->prefs().clickThrough());

  // The status header's painted title reads as text.
  QString tree;
  print(a11y(&host), 0, tree);
  EXPECT_TRUE(tree.contains("StaticText \"Network healthy\"")) << tree.toStdString();
  EXPECT_TRUE(tree.contains("StaticText \"Ping\" = not measured")) << tree.toStdString();
  std::cout << "--- the Now panel's accessible tree:\n" << tree.toStdString() << std::flush;
}

TEST(Accessibility, ReportRecapAndHistoryFiguresAndPickers) {
  installAccessibleFactory();
  // The report's and the readiness check's tiles.
  StatTile stat;
  stat.setTile("23ms", "AVG PING");
  expectFigure(&stat, "Average ping", "23 milliseconds");
  stat.setTile("+40ms", "UNDER LOAD");
  expectFigure(&stat, "Under load", "plus 40 milliseconds");

  // The recap's score ring and tiles.
  SessionSummary session = testing::finishedSession("s-2", "Apex", 64, "Some spikes.");
  ScoreRingView ring(120);
  ring.setSummary(session);
  expectFigure(&ring, "Score", "64 of 100");
  session.enoughData = false;
  ring.setSummary(session);
  expectFigure(&ring, "Score", "not measured");
  RecapTiles tiles;
  tiles.setTiles({{{"STABLE", "96.4%"}, {"P95 PING", "41ms"}, {"LOSS", "0.3%"}}});
  expectFigure(tiles.tile(0), "Stable", "96.4 percent");
  expectFigure(tiles.tile(1), "P95 ping", "41 milliseconds");

  // The report's window picker and History's picker.
  using Seg = std::vector<std::pair<QString, bool>>;
  WindowPicker window;
  window.setWindowHours(48);
  EXPECT_EQ(segments(&window), (Seg{{"24 hours", false}, {"48 hours", true}, {"7 days", false}}));
  EXPECT_EQ(a11y(&window)->text(QAccessible::Name), "Report window");
  SegmentedPicker history({"Incidents", "Sessions"});
  history.setCurrent(1);
  EXPECT_EQ(segments(&history), (Seg{{"Incidents", false}, {"Sessions", true}}));
  a11y(&history)->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(history.current(), 0);
}

}  // namespace
}  // namespace app::gui::popover
