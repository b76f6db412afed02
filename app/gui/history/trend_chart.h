// The packet loss around an incident: the loss line over the measurements
// before, during and after it, with the incident's span shaded red.
#pragma once

#include <QWidget>
#include <optional>

#include "core/appmodel/types.h"

namespace app::gui {

class IncidentTrendChart : public QWidget {
  Q_OBJECT
 public:
  explicit IncidentTrendChart(QWidget* parent = nullptr);

  void setDetail(const IncidentDetail& detail);

  static constexpr int kHeight = 60;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  IncidentDetail detail_;
};

}  // namespace app::gui
