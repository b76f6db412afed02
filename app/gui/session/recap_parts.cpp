/*
 * Shows a session's score, figures and insights in widgets that are built once and then refilled.
 * Data enters through a setter, which either passes texts to the child widgets or stores a value
 * and asks for a repaint. Painting reads only the stored summary or tint, so a setter that changes
 * one of them must also call update().
 */
#include "gui/session/recap_parts.h"

#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "core/present/session/score.h"
#include "core/present/shell/spoken.h"
#include "gui/components/accessibility.h"
#include "gui/components/panel_parts.h"
#include "gui/components/stat_tile.h"
#include "gui/components/symbol_view.h"
#include "gui/session/score_ring.h"
#include "gui/theme/color.h"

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
  // Gives a screen reader a figure from the default summary before the first setSummary.
  announce();
}

void ScoreRingView::setSummary(const SessionSummary& summary) {
  // The recap panel refills on every refresh, so an equal summary is dropped here to spare a new
  // announcement and a repaint.
  if (summary == summary_) return;
  summary_ = summary;
  announce();
  update();
}

void ScoreRingView::announce() {
  // "Score", "87 of 100" (or "not measured" without enough data).
  setAccessibleFigure(
      this, QStringLiteral("Score"),
      QString::fromStdString(present::shell::spokenScore(present::session::scoreText(summary_))));
}

void ScoreRingView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintScoreRing(p, QRectF(rect()), summary_);
}

RecapTiles::RecapTiles(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(kTileSpacing);
  StatTileStyle style;
  style.valuePx = 14;
  style.labelPx = 8.5;
  style.labelLetterSpacing = 0.5;
  style.padV = kTilePadV;
  style.lineSpacing = kTileLineGap;
  style.cornerRadius = kTileRadius;
  // By reference, because the loop fills the array's pointers. Equal stretch shares the width
  // evenly: in a 292 px row, (292 - 2 * 8) / 3 = 92 for each tile.
  for (auto& view : views_) {
    view = new StatTile(style, this);
    row->addWidget(view, 1);
  }
}

void RecapTiles::setTiles(const std::array<present::session::Tile, 3>& tiles) {
  tiles_ = tiles;
  for (size_t i = 0; i < tiles.size(); ++i) {
    views_[i]->setTile(QString::fromStdString(tiles[i].value), toQString(tiles[i].title));
  }
}

// In this widget's coordinates, as it is the tiles' parent; the position is only meaningful once
// the layout has run. A bad index throws through at().
QRectF RecapTiles::tileRect(int index) const { return QRectF(tile(index)->geometry()); }

InsightBox::InsightBox(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 12, 12, 12);
  column->setSpacing(10);
  // Index i ties a symbol, a title and a text together, and setInsights fills them by the same
  // index.
  for (size_t i = 0; i < texts_.size(); ++i) {
    auto* row = new QHBoxLayout;
    row->setSpacing(9);
    symbols_[i] = new SymbolView(11, Weight::semibold, this);
    // A fixed symbol column lets the texts start at one x whatever the symbol's own width: 12 + 16
    // + 9 = 37.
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
  for (size_t i = 0; i < insights.size(); ++i) {
    symbols_[i]->setSymbol(insights[i].symbol);
    titles_[i]->setText(toQString(insights[i].title));
    texts_[i]->setText(QString::fromStdString(insights[i].text));
  }
  // The tint is painted by this widget, not held by a child, so it needs its own repaint.
  tint_ = tint;
  update();
}

void InsightBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QColor fill = tint_, line = tint_;
  // setAlphaF replaces the tint's own alpha rather than scaling it.
  fill.setAlphaF(0.07f);
  line.setAlphaF(0.15f);
  p.setPen(QPen(line, 1));
  p.setBrush(fill);
  // A 1 px pen straddles its path, so half a pixel of inset keeps the outline inside the widget
  // and on whole pixels.
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kBoxRadius, kBoxRadius);
}

}  // namespace app::gui
