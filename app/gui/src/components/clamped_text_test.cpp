/*
 * Checks how ClampedText breaks text into lines at a given width: the line limit, the ellipsis on
 * a cut last line, the height that follows from the line count, and markup kept as literal
 * characters.
 */
#include <gtest/gtest.h>

#include <QFontMetricsF>

#include "components/clamped_text.h"
#include "theme/font.h"

namespace app::gui {
namespace {

const QString kLong =
    QStringLiteral("Your router answers, but both internet controls stopped responding a moment ago "
                   "and the provider's gateway drops every third probe.");

TEST(ClampedText, ClampsWrapsAndElides) {
  ClampedText text;
  text.setFont(pixelFont(11.5));
  text.setText(kLong);
  // Built after setFont, because the metrics keep the font they were made with and the widths
  // below are measured against it.
  QFontMetricsF metrics(text.font());
  double line = metrics.lineSpacing();

  // One line (the default): elided, no wrapping.
  QStringList one = text.linesAt(200);
  ASSERT_EQ(one.size(), 1);
  EXPECT_TRUE(one.front().endsWith(QStringLiteral("…")));
  EXPECT_LE(metrics.horizontalAdvance(one.front()), 200);

  text.setMaxLines(2);
  QStringList two = text.linesAt(200);
  ASSERT_EQ(two.size(), 2);
  EXPECT_TRUE(two.front().startsWith(QStringLiteral("Your router")));
  EXPECT_TRUE(two.back().endsWith(QStringLiteral("…")));
  EXPECT_EQ(text.heightForWidth(200), static_cast<int>(std::ceil(2 * line)));

  // A limit of 0 means no limit: the text wraps onto as many lines as it needs and nothing is
  // elided.
  text.setMaxLines(0);
  QStringList all = text.linesAt(200);
  EXPECT_GT(all.size(), 2);
  EXPECT_FALSE(all.join(' ').contains(QStringLiteral("…")));
  EXPECT_TRUE(all.back().endsWith(QStringLiteral("probe.")));

  // Text that fits stays whole whatever the limit.
  text.setMaxLines(2);
  text.setText(QStringLiteral("Short"));
  EXPECT_EQ(text.linesAt(200), QStringList{QStringLiteral("Short")});
  EXPECT_EQ(text.heightForWidth(200), static_cast<int>(std::ceil(line)));
}

TEST(ClampedText, MarkupIsShownAsWritten) {
  ClampedText text;
  text.setText(QStringLiteral("<img src=x><b>Cafe</b>"));
  EXPECT_EQ(text.linesAt(1000).front(), QStringLiteral("<img src=x><b>Cafe</b>"));
}

}  // namespace
}  // namespace app::gui
