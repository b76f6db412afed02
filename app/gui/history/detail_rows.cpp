/*
 * Builds the small rows of the incident detail and puts new values into them. TimingRows and
 * NetworkRowView create their widgets once, in the constructor, and their setters then replace
 * text, symbols and visibility in place. EvidenceList has no fixed length, so setItems deletes its
 * row widgets and builds new ones when the list differs. Its accessors find a row's parts by type,
 * so no second set of pointers has to be kept in step.
 */
#include "gui/history/detail_rows.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <cmath>

#include "gui/components/panel_parts.h"
#include "gui/components/symbol_view.h"
#include "gui/theme/color.h"

namespace app::gui {

using present::Token;

namespace {

constexpr int kTimingLabelWidth = 48;


// A symbol centred in the 14-point column the detail's rows start with.
SymbolView* markView(QWidget* parent, double px, Weight weight) {
  auto* symbol = new SymbolView(px, weight, parent);
  symbol->setFixedWidth(14);
  return symbol;
}

}  // namespace

TimingRows::TimingRows(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(5);
  const QFont labelFont = pixelFont(11);
  const QFont valueFont = monoPixelFont(10.5);
  // The label and the value share their first baseline.
  const double shift =
      QFontMetricsF(labelFont).ascent() - QFontMetricsF(valueFont).ascent();
  for (size_t i = 0; i < labels_.size(); ++i) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    labels_[i] = makeLabel(this, {}, labelFont, Token::textFaint);
    labels_[i]->setFixedWidth(kTimingLabelWidth);
    values_[i] = makeLabel(this, {}, valueFont, Token::textSecondary);
    values_[i]->setTextInteractionFlags(Qt::TextSelectableByMouse);
    values_[i]->setCursor(Qt::IBeamCursor);
    // A positive shift means the label's baseline is the lower one, so the value is pushed down;
    // otherwise the label is. Ascents of 10.6 and 9.2 would give 1.4, rounded to a top margin of
    // 1. The sign only picks the widget, so the margin is never negative.
    const int down = static_cast<int>(std::lround(std::abs(shift)));
    (shift > 0 ? values_[i] : labels_[i])->setContentsMargins(0, down, 0, 0);
    row->addWidget(labels_[i], 0, Qt::AlignTop);
    row->addWidget(values_[i], 1, Qt::AlignTop);
    column->addLayout(row);
  }
}

void TimingRows::setRows(const std::array<present::history::TimingRow, 3>& rows) {
  for (size_t i = 0; i < rows.size(); ++i) {
    labels_[i]->setText(toQString(rows[i].label));
    values_[i]->setText(QString::fromStdString(rows[i].value));
  }
}

NetworkRowView::NetworkRowView(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 4, 0, 4);
  row->setSpacing(8);
  symbol_ = markView(this, 11, Weight::regular);
  symbol_->setColor(color(Token::textTertiary));
  name_ = makeText(this, 12.5, Weight::regular, Token::textSecondary);
  signal_ = new ClampedText(this);
  signal_->setFont(pixelFont(11));
  signal_->setColor(color(Token::textFaint));
  // Fixed keeps the signal at the width of its size hint; the stretch at the end of the row takes
  // the spare room.
  signal_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  row->addWidget(symbol_, 0, Qt::AlignVCenter);
  row->addWidget(name_, 0, Qt::AlignVCenter);
  row->addWidget(signal_, 0, Qt::AlignVCenter);
  row->addStretch(1);
}

// Without a signal the text is cleared as well as hidden, so signal() does not keep the words of
// an earlier network.
void NetworkRowView::setRow(const present::history::NetworkRow& row) {
  symbol_->setSymbol(row.symbol);
  name_->setText(QString::fromStdString(row.name));
  signal_->setText(row.signal ? QString::fromStdString(*row.signal) : QString());
  signal_->setVisible(row.signal.has_value());
}

EvidenceList::EvidenceList(QWidget* parent) : QWidget(parent) {
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
}

void EvidenceList::setItems(const std::vector<EvidenceItem>& items) {
  // Both vectors start empty, so a first list without items returns here with nothing to build.
  if (items == items_ && rows_.size() == items.size()) return;
  items_ = items;
  // Deleting a row deletes its symbol and text too and takes it out of the layout. Pointers got
  // earlier from mark() or text() must not be used after this.
  for (QWidget* row : rows_) delete row;
  rows_.clear();
  for (const EvidenceItem& item : items_) {
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(9);
    auto* symbol = markView(row, 11, Weight::bold);
    symbol->setSymbol(present::history::evidenceSymbol(item.passed));
    symbol->setColor(color(present::history::evidenceToken(item.passed)));
    auto* text = makeText(row, 12.5, Weight::regular, Token::textSecondary, 0);
    text->setText(QString::fromStdString(item.label));
    layout->addWidget(symbol, 0, Qt::AlignVCenter);
    layout->addWidget(text, 1, Qt::AlignVCenter);
    column_->addWidget(row);
    rows_.push_back(row);
  }
}

// Relies on the row holding a single SymbolView. at() throws for an index past the end, and a
// negative index turns into a huge size_t and throws as well.
SymbolView* EvidenceList::mark(int index) const {
  return rows_.at(static_cast<size_t>(index))->findChild<SymbolView*>();
}

ClampedText* EvidenceList::text(int index) const {
  return rows_.at(static_cast<size_t>(index))->findChild<ClampedText*>();
}

}  // namespace app::gui
