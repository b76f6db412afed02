// The incident detail's small rows: the three timing rows (label and a
// selectable time), the network the computer was on, and the evidence
// checklist.
#pragma once

#include <QWidget>
#include <array>
#include <vector>

#include "core/appmodel/types.h"
#include "core/present/history/incident_detail.h"

class QLabel;
class QVBoxLayout;

namespace app::gui {

class ClampedText;
class SymbolView;

class TimingRows : public QWidget {
  Q_OBJECT
 public:
  explicit TimingRows(QWidget* parent = nullptr);
  void setRows(const std::array<present::history::TimingRow, 3>& rows);
  QLabel* value(int index) const { return values_.at(static_cast<size_t>(index)); }
  QLabel* label(int index) const { return labels_.at(static_cast<size_t>(index)); }

 private:
  std::array<QLabel*, 3> labels_;
  std::array<QLabel*, 3> values_;
};

class NetworkRowView : public QWidget {
  Q_OBJECT
 public:
  explicit NetworkRowView(QWidget* parent = nullptr);
  void setRow(const present::history::NetworkRow& row);
  SymbolView* symbol() const { return symbol_; }
  ClampedText* name() const { return name_; }
  ClampedText* signal() const { return signal_; }

 private:
  SymbolView* symbol_;
  ClampedText* name_;
  ClampedText* signal_;
};

// One row per check, in the service's order; rows are made again only when
// the list differs.
class EvidenceList : public QWidget {
  Q_OBJECT
 public:
  explicit EvidenceList(QWidget* parent = nullptr);
  void setItems(const std::vector<EvidenceItem>& items);
  int rowCount() const { return static_cast<int>(rows_.size()); }
  SymbolView* mark(int index) const;
  ClampedText* text(int index) const;

 private:
  std::vector<EvidenceItem> items_;
  std::vector<QWidget*> rows_;
  QVBoxLayout* column_;
};

}  // namespace app::gui
