/*
 * Checks both chips at a fixed width of 292 pixels. Each test feeds a chip its data, lays it out
 * or renders it, then reads the visibility, texts and geometry of its parts, and looks for a token
 * colour among the rendered pixels where colour matters.
 */
#include <gtest/gtest.h>

#include "gui/components/clamped_text.h"
#include "gui/components/internet_controls_chip.h"
#include "gui/components/network_chip.h"
#include "gui/components/symbol_view.h"
#include "gui/testing/render.h"
#include "gui/theme/color.h"

namespace app::gui {
namespace {

using present::Token;
using Kind = NetworkContextInfo::Kind;

TEST(NetworkChipWidget, SignalTextsShowOnlyForWifiWithAReading) {
  struct Row {
    NetworkContextInfo in;
    bool signal;
    std::string_view symbol;
  };
  // A reading of 0 hides the signal texts even on wifi. The ethernet row carries -50 to show that
  // a reading alone is not enough: the kind must be wifi as well.
  const Row rows[] = {
      {{Kind::wifi, "Home", false, -78}, true, "wifi"},
      {{Kind::wifi, "Home", true, -58}, true, "wifi"},
      {{Kind::wifi, "Home", false, 0}, false, "wifi"},
      {{Kind::ethernet, "", false, -50}, false, "cable.connector"},
      {{Kind::other, "wg0", true, 0}, false, "lock.shield"},
  };
  for (const Row& r : rows) {
    NetworkChip chip;
    chip.setNetwork(r.in);
    // isVisible() is true only once the chip itself is shown, so the chip is settled before its
    // parts are asked.
    testing::settle(chip, QSize(292, 30));
    EXPECT_EQ(chip.signalLabel()->isVisible(), r.signal);
    EXPECT_EQ(chip.signalFigure()->isVisible(), r.signal);
    EXPECT_EQ(chip.symbol()->symbolName(), r.symbol);
  }
}

TEST(NetworkChipWidget, WeakSignalIsDrawnInSoftRedAndLongNamesElide) {
  NetworkChip chip;
  chip.setNetwork({Kind::wifi, "A network name far too long for the chip to show whole", false, -78});
  QImage image = testing::render(chip, QSize(292, chip.sizeHint().height()));
  EXPECT_EQ(chip.signalLabel()->text(), "Weak signal");
  // Counts matching pixels inside the label and asks for more than a handful, since smoothed glyph
  // edges blend with the background.
  EXPECT_GT(testing::countNear(image, chip.signalLabel()->geometry(), color(Token::redSoft), 8), 5);
  EXPECT_EQ(chip.signalFigure()->text(), "-78 dBm");
  // The name gives way; the signal texts keep their full width.
  EXPECT_TRUE(chip.name()->linesAt(chip.name()->width()).front().endsWith(QStringLiteral("…")));
  EXPECT_EQ(chip.signalLabel()->width(), chip.signalLabel()->sizeHint().width());
  // The 10 is the chip's side padding, which the figure must not enter even with an overlong name.
  EXPECT_LE(chip.signalFigure()->geometry().right(), 292 - 10);
  // Padding 6 above and below the tallest part.
  EXPECT_EQ(chip.height(), chip.sizeHint().height());
}

TEST(InternetControlsChipWidget, CountColourTurnsRedWhenNothingAnswers) {
  struct Row {
    int64_t up, total;
    bool red;
  };
  // The total does not decide the colour: 1 of 2 is not red, while 0 of 0 is red just like 0 of 2.
  for (const Row& r : {Row{2, 2, false}, Row{1, 2, false}, Row{0, 2, true}, Row{0, 0, true}}) {
    InternetControlsChip chip;
    chip.setCounts(r.up, r.total);
    QImage image = testing::render(chip, QSize(292, chip.sizeHint().height()));
    SCOPED_TRACE(chip.count()->text().toStdString());
    // Count and symbol are added together, so a row expected not to be red fails if either of them
    // shows the colour.
    int red = testing::countNear(image, chip.count()->geometry(), color(Token::redSoft), 8) +
              testing::countNear(image, chip.symbol()->geometry(), color(Token::redSoft), 8);
    EXPECT_EQ(red > 5, r.red);
    // The count sits at the trailing edge, inside the padding.
    EXPECT_EQ(chip.count()->geometry().right(), 292 - 10 - 1);
  }
}

}  // namespace
}  // namespace app::gui
