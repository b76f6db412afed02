// One "BY NETWORK" line of the report: the network's kind symbol, its name
// (plain text, elided), its incident count in red when it had any, and its
// average latency right-aligned in a fixed column.
#pragma once

#include <QWidget>

#include "core/present/report/report_rules.h"

namespace app::gui {

class ClampedText;
class SymbolView;

class NetworkRow : public QWidget {
  Q_OBJECT
 public:
  explicit NetworkRow(QWidget* parent = nullptr);

  void setRow(const present::report::NetworkRowView& row);

  SymbolView* icon() const { return icon_; }
  ClampedText* name() const { return name_; }
  // Hidden when the network had no incident.
  ClampedText* incidents() const { return incidents_; }
  ClampedText* latency() const { return latency_; }

 private:
  SymbolView* icon_;
  ClampedText* name_;
  ClampedText* incidents_;
  ClampedText* latency_;
};

}  // namespace app::gui
