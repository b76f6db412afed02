/*
 * Checks the height PanelScroll fixes itself to, the signals it sends and the limit it obeys.
 * Changes inside the content or of the width reach the panel through events and a zero timer, so
 * those tests wait or settle before they look. Limits set through setMaxHeight or
 * setPanelMaxHeight measure at once and are read straight away. Heights come from block() where
 * they should be exact, and from wrapped ClampedText where the width matters.
 */
#include <gtest/gtest.h>

#include <QScrollBar>
#include <QVBoxLayout>

#include "gui/components/clamped_text.h"
#include "gui/components/panel_scroll.h"
#include "gui/testing/render.h"

namespace app::gui {
namespace {

// A bare QWidget has no size hint, so measureContent finds this height through the minimum that
// setFixedHeight sets. The widget has no parent yet: the panel or layout it is put in takes
// ownership.
QWidget* block(int height) {
  auto* w = new QWidget;
  w->setFixedHeight(height);
  return w;
}

TEST(PanelScrollWidget, HeightIsTheContentsBetweenSixtyAndTheMaximum) {
  struct Row {
    int content;
    std::optional<int> max;
    int want;
  };
  // A row without a maximum gets the default of 440. Content of 30 is raised to 60, 1000 is cut to
  // 440 or to the row's own 300, and in the last row the limit of 40 wins over the floor of 60.
  const Row rows[] = {{30, {}, 60}, {200, {}, 200}, {1000, {}, 440}, {1000, 300, 300}, {20, 40, 40}};
  for (const Row& r : rows) {
    PanelScroll panel(block(r.content));
    if (r.max) panel.setMaxHeight(*r.max);
    testing::settle(panel, QSize(324, 10));
    EXPECT_EQ(panel.contentHeight(), r.content);
    EXPECT_EQ(panel.panelHeight(), r.want);
    EXPECT_EQ(panel.height(), r.want);
    // Only content taller than the panel scrolls.
    EXPECT_EQ(panel.verticalScrollBar()->maximum(), std::max(0, r.content - r.want));
  }
}

TEST(PanelScrollWidget, ReportsEveryChangeOfTheContentsHeight) {
  auto* content = new QWidget;
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(block(30));
  QWidget* optional = block(170);
  layout->addWidget(optional);
  // Hidden before the panel measures, so the layout leaves it out and only the first block's 30
  // counts.
  optional->hide();
  // Deeper down: a section inside a section.
  auto* section = new QWidget;
  auto* inner = new QVBoxLayout(section);
  inner->setContentsMargins(0, 0, 0, 0);
  QWidget* deep = block(50);
  inner->addWidget(deep);
  deep->hide();
  layout->addWidget(section);

  PanelScroll panel(content);
  std::vector<int> contentHeights, panelHeights;
  QObject::connect(&panel, &PanelScroll::contentHeightChanged,
                   [&](int h) { contentHeights.push_back(h); });
  QObject::connect(&panel, &PanelScroll::panelHeightChanged,
                   [&](int h) { panelHeights.push_back(h); });
  testing::settle(panel, QSize(324, 10));
  EXPECT_EQ(panel.panelHeight(), 60);

  optional->show();
  ASSERT_TRUE(testing::waitFor([&] { return panel.contentHeight() == 200; }));
  EXPECT_EQ(panel.height(), 200);
  // The panel filters the events of its content widget, not of the widgets deeper down, so the
  // request has to climb from the section's layout. Heights run 30 + 170 = 200, then + 50 = 250,
  // then - 170 = 80.
  deep->show();
  ASSERT_TRUE(testing::waitFor([&] { return panel.contentHeight() == 250; }));
  optional->hide();
  ASSERT_TRUE(testing::waitFor([&] { return panel.contentHeight() == 80; }));
  EXPECT_EQ(panel.height(), 80);
  EXPECT_EQ(contentHeights.back(), 80);
  // The list starts at 200: the panel already stands at 60 when the slots are connected, and an
  // unchanged height is not reported.
  EXPECT_EQ(panelHeights, (std::vector<int>{200, 250, 80}));
}

TEST(PanelScrollWidget, WrappedTextRemeasuresWithTheWidth) {
  auto* text = new ClampedText;
  text->setMaxLines(0);
  text->setText(QString("word ").repeated(60));
  PanelScroll panel(text);
  testing::settle(panel, QSize(300, 10));
  int wide = panel.contentHeight();
  panel.resize(150, panel.height());
  ASSERT_TRUE(testing::waitFor([&] { return panel.contentHeight() > wide; }));
  // The panel has no frame, so the content is measured at the full 150.
  EXPECT_EQ(panel.contentHeight(), text->heightForWidth(150));
}

// Content that grows shows the scroll bar for a moment, until the panel
// has grown with it; the bar must then go, even where the narrower width
// beside the bar would wrap the text onto one more line (Qt decides on the
// narrower width while the bar is shown).
TEST(PanelScrollWidget, TheScrollBarGoesOnceThePanelHasGrown) {
  constexpr int kWidth = 300;
  auto* text = new ClampedText;
  text->setMaxLines(0);
  auto* content = new QWidget;
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(text);
  QWidget* tall = block(1000);
  layout->addWidget(tall);

  PanelScroll panel(content);
  // The 1000 block exceeds this limit and forces the bar to show, which gives `narrow`, the width
  // left beside it.
  panel.setMaxHeight(500);
  testing::settle(panel, QSize(kWidth, 10));
  ASSERT_TRUE(panel.verticalScrollBar()->isVisible());
  const int narrow = panel.viewport()->width();
  ASSERT_LT(narrow, kWidth);

  tall->hide();
  text->setText(QString("x").repeated(200));
  testing::settle(panel);
  ASSERT_FALSE(panel.verticalScrollBar()->isVisible());
  const int before = panel.height();

  // More letters: taller, and one line more still beside a bar.
  for (int letters = 300; letters < 900; ++letters) {
    text->setText(QString("x").repeated(letters));
    // Stops at the first length that wraps differently at the two widths. If 30 letters fit a line
    // at full width and 29 beside the bar, 300 letters take 10 lines against 11. No events run in
    // the loop, so the panel meets the final text as a single growth.
    if (text->heightForWidth(narrow) > text->heightForWidth(kWidth)) break;
  }
  ASSERT_GT(text->heightForWidth(narrow), text->heightForWidth(kWidth));
  ASSERT_GT(text->heightForWidth(kWidth), before);
  ASSERT_TRUE(testing::waitFor([&] { return panel.contentHeight() == text->heightForWidth(kWidth); }));
  testing::settle(panel);
  EXPECT_EQ(panel.height(), text->heightForWidth(kWidth));
  EXPECT_FALSE(panel.verticalScrollBar()->isVisible());
  EXPECT_EQ(content->width(), kWidth);
  EXPECT_EQ(content->height(), panel.height());
}

TEST(PanelScrollWidget, TheHostsLimitReachesEveryPanelBelowIt) {
  QWidget host;
  auto* layout = new QVBoxLayout(&host);
  auto* first = new PanelScroll(block(1000));
  layout->addWidget(first);
  // The layout has already made `first` a child of the host, so it is found and measured within
  // this call.
  PanelScroll::setPanelMaxHeight(&host, 300);
  EXPECT_EQ(first->maxHeight(), 300);
  EXPECT_EQ(first->panelHeight(), 300);

  // A panel pushed later inherits it; its own limit wins.
  auto* later = new PanelScroll(block(1000));
  // Built without a parent, the panel first uses the default; joining the host sends it a
  // ParentChange, which schedules the measuring that finds 300.
  layout->addWidget(later);
  testing::settle(host, QSize(324, 700));
  EXPECT_EQ(later->panelHeight(), 300);
  later->setMaxHeight(120);
  EXPECT_EQ(later->panelHeight(), 120);

  PanelScroll::setPanelMaxHeight(&host, 500);
  EXPECT_EQ(first->panelHeight(), 500);
  EXPECT_EQ(later->panelHeight(), 120);

  PanelScroll alone(block(1000));
  EXPECT_EQ(alone.maxHeight(), 440);
}

}  // namespace
}  // namespace app::gui
