/*
 * Checks the font that is requested and the font Qt really uses. The first test needs only
 * pixelFont(); the second depends on the installed fonts.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>

#include "gui/theme/font.h"

namespace app::gui {
namespace {

TEST(Font, PixelSizesAndWeights) {
  struct Row {
    double px;
    Weight weight;
    int size;
    QFont::Weight qt;
  };
  // 14.5 and 10.5 show that halves round down; 0.2 and NaN both land on the minimum of 1.
  const Row rows[] = {
      {13, Weight::regular, 13, QFont::Normal},  {14.5, Weight::bold, 14, QFont::Bold},
      {10.5, Weight::medium, 10, QFont::Medium}, {11, Weight::semibold, 11, QFont::DemiBold},
      {0.2, Weight::regular, 1, QFont::Normal},  {std::nan(""), Weight::regular, 1, QFont::Normal},
  };
  for (const Row& r : rows) {
    QFont f = pixelFont(r.px, r.weight);
    EXPECT_EQ(f.pixelSize(), r.size) << r.px;
    EXPECT_EQ(f.weight(), r.qt);
    EXPECT_EQ(f.family(), QString::fromLatin1(kFontFamily));
  }
}

TEST(Font, TheApplicationDrawsWithDejaVuSans) {
  // The test main applied it, as the application's start-up does.
  QFontInfo info(QApplication::font());
  // QFontInfo reports the matched font, so a substituted family fails here.
  EXPECT_EQ(info.family(), QStringLiteral("DejaVu Sans"));
  EXPECT_EQ(info.pixelSize(), 13);
}

}  // namespace
}  // namespace app::gui
