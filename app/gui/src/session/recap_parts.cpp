/*
 * Implements the recap's three visual parts: a score ring, a row of three figure tiles, and a
 * tinted box of three insights. The ring and the tiles keep a copy of their data and paint it
 * themselves. The insight box instead builds its rows of child widgets once, and later calls only
 * change their contents; it paints just the background behind them.
 */
#include "session/recap_parts.h"

#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "components/panel_parts.h"
#include "components/symbol_view.h"
#include "session/score_ring.h"
#include "theme/color.h"

namespace app::gui {

using present::Token;

namespace {

constexpr int kTileSpacing = 8;
constexpr int kTilePadV = 10;
constexpr int kTileLineGap = 3;
constexpr double kTileRadius = 9;
constexpr double kBoxRadius = 12;

}  // namespace

ScoreRingView::ScoreRingView(int side, QWidget* parent) : QWidget(parent) {
  setFixedSize(side, side);
}

void ScoreRingView::setSummary(const SessionSummary& summary) {
  // An equal summary costs no repaint.
  if (summary == summary_) return;
  summary_ = summary;
  update();
}

void ScoreRingView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintScoreRing(p, QRectF(rect()), summary_);
}

RecapTiles::RecapTiles(QWidget* parent)
    : QWidget(parent),
      value_(pixelFont(14, Weight::bold)),
      title_(spacedFont(8.5, Weight::bold, 0.5)) {
  // The fixed vertical policy holds the row at the height sizeHint() works out from the fonts.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void RecapTiles::setTiles(const std::array<present::session::Tile, 3>& tiles) {
  tiles_ = tiles;
  update();
}

QSize RecapTiles::sizeHint() const {
  const double h = QFontMetricsF(value_).height() + kTileLineGap + QFontMetricsF(title_).height();
  // The text height is rounded up so that no line is cut. Line heights of 17.2 and 10.5 with the
  // gap of 3 make 30.7, so 31, and with the padding 51.
  return QSize(240, static_cast<int>(std::ceil(h)) + 2 * kTilePadV);
}

QRectF RecapTiles::tileRect(int index) const {
  // Two gaps separate three equal tiles. At a width of 240 each is (240 - 16) / 3, about 74.67
  // wide; the second starts at about 82.67 and the third ends at 240.
  const double w = (width() - 2.0 * kTileSpacing) / 3;
  return QRectF(index * (w + kTileSpacing), 0, w, height());
}

void RecapTiles::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QFontMetricsF valueMetrics(value_), titleMetrics(title_);
  const double block = valueMetrics.height() + kTileLineGap + titleMetrics.height();
  for (int i = 0; i < 3; ++i) {
    const QRectF box = tileRect(i);
    p.setPen(Qt::NoPen);
    p.setBrush(color(Token::fill06));
    p.drawRoundedRect(box, kTileRadius, kTileRadius);
    // Value and title are centred as one block, so any height beyond the hint is split evenly
    // above and below.
    const double top = box.top() + (box.height() - block) / 2;
    const auto& tile = tiles_[static_cast<size_t>(i)];
    p.setFont(value_);
    p.setPen(color(Token::textPrimary));
    // The value is elided to the same width it is drawn in, 4 pixels in from each side, so a long
    // one ends in an ellipsis inside its tile.
    p.drawText(QRectF(box.left() + 4, top, box.width() - 8, valueMetrics.height()), Qt::AlignCenter,
               valueMetrics.elidedText(QString::fromStdString(tile.value), Qt::ElideRight,
                                       box.width() - 8));
    p.setFont(title_);
    p.setPen(color(Token::textFaint));
    p.drawText(QRectF(box.left(), top + valueMetrics.height() + kTileLineGap, box.width(),
                      titleMetrics.height()),
               Qt::AlignCenter, toQString(tile.title));
  }
}

InsightBox::InsightBox(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 12, 12, 12);
  column->setSpacing(10);
  for (size_t i = 0; i < texts_.size(); ++i) {
    auto* row = new QHBoxLayout;
    row->setSpacing(9);
    symbols_[i] = new SymbolView(11, Weight::semibold, this);
    // One fixed width for all symbols keeps the three text columns aligned, however wide each
    // symbol is.
    symbols_[i]->setFixedWidth(16);
    symbols_[i]->setColor(color(Token::textTertiary));
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    titles_[i] = new ClampedText(this);
    titles_[i]->setFont(spacedFont(8.5, Weight::bold, 0.5));
    titles_[i]->setColor(color(Token::textFaint));
    texts_[i] = makeText(this, 11.5, Weight::regular, Token::textSecondary, 0);
    text->addWidget(titles_[i]);
    text->addWidget(texts_[i]);
    row->addWidget(symbols_[i], 0, Qt::AlignTop);
    row->addLayout(text, 1);
    column->addLayout(row);
  }
}

void InsightBox::setInsights(const std::array<present::session::Insight, 3>& insights,
                             const QColor& tint) {
  // Fills the widgets made in the constructor by index, so both loops must cover the same three
  // rows.
  for (size_t i = 0; i < insights.size(); ++i) {
    symbols_[i]->setSymbol(insights[i].symbol);
    titles_[i]->setText(toQString(insights[i].title));
    texts_[i]->setText(QString::fromStdString(insights[i].text));
  }
  tint_ = tint;
  update();
}

void InsightBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QColor fill = tint_, line = tint_;
  // Sets the alpha outright: whatever transparency the tint came with is replaced, in the fill and
  // in the line.
  fill.setAlphaF(0.07f);
  line.setAlphaF(0.15f);
  p.setPen(QPen(line, 1));
  p.setBrush(fill);
  // A 1-pixel pen is centred on its path. Moving the path in by half a pixel keeps the whole line
  // inside the widget and on whole pixels instead of blurred over two.
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kBoxRadius, kBoxRadius);
}

}  // namespace app::gui
