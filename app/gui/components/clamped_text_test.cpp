#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QVBoxLayout>

#include "gui/components/clamped_text.h"
#include "gui/components/outside_text.h"
#include "gui/testing/render.h"
#include "gui/theme/font.h"

namespace app::gui {
namespace {

const QString kLong =
    QStringLiteral("Your router answers, but both internet controls stopped responding a moment ago "
                   "and the provider's gateway drops every third probe.");

TEST(ClampedText, ClampsWrapsAndElides) {
  ClampedText text;
  text.setFont(pixelFont(11.5));
  text.setText(kLong);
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

// A paragraph in a fixed-width card (the overlay's verdict, new with each
// status) asks its card for a new layout only when its height changes; a
// text sized by its layout otherwise asks on every change.
TEST(ClampedText, AWidthFromTheLayoutRelaysOutOnlyWhenTheLineCountChanges) {
  struct Counter : QObject {
    int requests = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::LayoutRequest) ++requests;
      return false;
    }
  };
  for (bool fromLayout : {true, false}) {
    SCOPED_TRACE(fromLayout ? "width from the layout" : "natural width");
    QWidget card;
    card.setFixedSize(220, 300);
    auto* column = new QVBoxLayout(&card);
    auto* text = new ClampedText(&card);
    text->setFont(pixelFont(11.5));
    text->setMaxLines(0);
    text->setFillsWidth(fromLayout);
    column->addWidget(text);
    column->addStretch(1);
    text->setText(QStringLiteral("Losing 12% of packets upstream."));
    card.show();
    QApplication::processEvents();
    Counter counter;
    card.installEventFilter(&counter);
    const int oneLine = text->height();

    text->setText(QStringLiteral("Losing 37% of packets upstream."));
    QApplication::processEvents();
    EXPECT_EQ(counter.requests, fromLayout ? 0 : 1) << "same height";
    EXPECT_EQ(text->linesAt(text->width()).join(""), QStringLiteral("Losing 37% of packets upstream."));

    text->setText(kLong);
    QApplication::processEvents();
    EXPECT_EQ(counter.requests, fromLayout ? 1 : 2) << "taller";
    EXPECT_EQ(text->height(), text->heightForWidth(text->width()));
    EXPECT_GT(text->height(), oneLine);
    EXPECT_EQ(text->width(), card.contentsRect().width() - column->contentsMargins().left() -
                                 column->contentsMargins().right());
  }
}

// A name cut short (a long network, application or server) stays
// readable: the whole text in the tooltip, and as the accessible name.
TEST(ClampedText, CutShortTheWholeTextIsItsTooltip) {
  const QString name = QStringLiteral("Sternwarte Gästenetz 5 GHz — 3. Stock, Flügel Ost");
  ClampedText text;
  text.setFont(pixelFont(11));
  text.setText(name);
  testing::settle(text, QSize(90, text.sizeHint().height()));
  ASSERT_TRUE(text.isElidedAt(90));
  EXPECT_EQ(text.toolTip(), name);
  // Room enough: no tooltip.
  text.resize(text.sizeHint().width() + 4, text.height());
  EXPECT_EQ(text.toolTip(), QString());
  // A paragraph cut after its last line counts too; one that fits does not.
  text.setMaxLines(2);
  text.setText(kLong);
  text.resize(200, text.heightForWidth(200));
  EXPECT_EQ(text.toolTip(), kLong);
  text.setMaxLines(0);
  EXPECT_EQ(text.toolTip(), QString());
}

TEST(ClampedText, MarkupIsShownAsWritten) {
  ClampedText text;
  text.setText(QStringLiteral("<img src=x><b>Cafe</b>"));
  EXPECT_EQ(text.linesAt(1000).front(), QStringLiteral("<img src=x><b>Cafe</b>"));
}

// Where the ink of each alignment starts and ends across a 300-wide line.
TEST(ClampedText, AlignmentPlacesEachLine) {
  struct Row {
    Qt::Alignment alignment;
    int left, right;  // expected ink bounds, ±2
  };
  ClampedText probe;
  probe.setFont(pixelFont(12));
  probe.setText(QStringLiteral("Centred"));
  const int ink = static_cast<int>(QFontMetricsF(probe.font()).horizontalAdvance(probe.text()));
  for (const Row& row : {Row{Qt::AlignLeft, 0, ink}, Row{Qt::AlignHCenter, (300 - ink) / 2, (300 + ink) / 2},
                         Row{Qt::AlignRight, 300 - ink, 300}}) {
    ClampedText text;
    text.setFont(pixelFont(12));
    text.setColor(Qt::white);
    text.setText(probe.text());
    text.setAlignment(row.alignment);
    QImage image = testing::render(text, QSize(300, text.sizeHint().height()), 1, Qt::black);
    int first = -1, last = -1;
    for (int x = 0; x < image.width(); ++x)
      for (int y = 0; y < image.height(); ++y)
        if (image.pixelColor(x, y).lightness() > 128) {
          if (first < 0) first = x;
          last = x;
        }
    EXPECT_NEAR(first, row.left, 3) << row.alignment;
    EXPECT_NEAR(last, row.right, 3) << row.alignment;
  }
}

// Readable stand-ins for the direction controls: [ ] an isolate (U+2068,
// U+2069), > < a right-to-left override and its end (U+202E, U+202C).
QString bidi(const char* s) {
  QString out = QString::fromUtf8(s);
  out.replace('[', QChar(0x2068)).replace(']', QChar(0x2069));
  out.replace('>', QChar(0x202E)).replace('<', QChar(0x202C));
  return out;
}

TEST(OutsideText, PiecesReadAsTheyDidInTheWhole) {
  struct Case {
    const char* text;
    qsizetype start, length;
    const char* piece;
  } cases[] = {
      {"Latest [>gnp.exe] x", 0, 12, "Latest [>gnp<]"},  // cut inside: closed
      {"Latest [>gnp.exe] x", 12, 4, "[>.exe<]"},         // starts inside: opened
      {"Latest [>gnp.exe] x", 9, 8, "[>gnp.exe]"},        // its own pop closes both
      {"a]>b<c", 2, 4, ">b<c"},                             // a stray pop matches nothing
      {"[a>b\nc", 5, 1, "c"},                              // a new paragraph starts afresh
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bidiPiece(bidi(c.text), c.start, c.length), bidi(c.piece)) << c.text;
  }
}

TEST(OutsideText, CutsNeverLeaveAnIsolateOpen) {
  const QFontMetricsF metrics(pixelFont(13));
  const QString fsi(QChar(0x2068)), pdi(QChar(0x2069)), rlo(QChar(0x202E)), pdf(QChar(0x202C));
  const QChar ellipsis(0x2026);
  // Fits: the whole text, isolated; a pop of its own cannot end the isolate.
  EXPECT_EQ(elidedOutsideText(metrics, QStringLiteral("Lab Arena"), 400), fsi + "Lab Arena" + pdi);
  EXPECT_EQ(elidedOutsideText(metrics, pdi + rlo + "x", 400), fsi + rlo + "x" + pdi);
  // Too long: the cut closes the override and the isolate, the ellipsis after them.
  const QString label = rlo + QStringLiteral("gnp.exe ") + QString(80, QChar(0x05D0));
  const QString shown = elidedOutsideText(metrics, label, 150);
  EXPECT_TRUE(shown.startsWith(fsi + rlo + "gnp.exe")) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith(pdf + pdi + ellipsis)) << shown.toStdString();
  EXPECT_LE(metrics.horizontalAdvance(shown), 152);

  // Our sentences around such a label, on one line and wrapped.
  ClampedText text;
  text.setFont(pixelFont(13));
  const QString sentence = QStringLiteral("Latest \u00b7 ") + fsi + label + pdi + QStringLiteral(" path is slow");
  text.setText(sentence);
  const QStringList one = text.linesAt(150);
  ASSERT_EQ(one.size(), 1);
  EXPECT_TRUE(one[0].startsWith(QStringLiteral("Latest \u00b7 ") + fsi + rlo)) << one[0].toStdString();
  EXPECT_TRUE(one[0].endsWith(pdf + pdi + ellipsis)) << one[0].toStdString();
  text.setMaxLines(0);
  const QStringList all = text.linesAt(150);
  ASSERT_GE(all.size(), 2);
  for (qsizetype i = 1; i + 1 < all.size(); ++i) {
    EXPECT_TRUE(all[i].startsWith(fsi + rlo)) << i << " " << all[i].toStdString();
  }
  // Our words after the label stand outside every isolate.
  EXPECT_TRUE(all.join(' ').contains(pdi + QStringLiteral(" path"))) << all.join('|').toStdString();
  EXPECT_TRUE(all.back().endsWith(QStringLiteral("slow"))) << all.back().toStdString();
}

}  // namespace
}  // namespace app::gui
