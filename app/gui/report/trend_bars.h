// The report's hourly latency trend: at most 48 bars standing on the
// bottom edge, as tall as their hour's latency against the highest, red
// where the hour lost more than 1 % of its probes. The geometry is the
// report rules' trendBars(); this widget only paints it.
#pragma once

#include <QWidget>
#include <vector>

#include "core/appmodel/types.h"
#include "core/present/report/report_rules.h"

namespace app::gui {

class TrendBars : public QWidget {
  Q_OBJECT
 public:
  explicit TrendBars(QWidget* parent = nullptr);

  void setPoints(std::vector<NetworkReport::HourPoint> points);
  // The bars as drawn at the widget's current size.
  std::vector<present::report::Bar> bars() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<NetworkReport::HourPoint> points_;
};

}  // namespace app::gui
