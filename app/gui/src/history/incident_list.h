// The recorded incidents as rows: a round icon (red while ongoing), the
// title with "ONGOING", the day and clock range, and the duration with the
// peak figures. Rows are painted as they come into view.
#pragma once

#include <QFont>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "history/row_list.h"
#include "model/types.h"
#include "navigation/panel_context.h"

namespace app::gui {

class IncidentList : public RowList {
  Q_OBJECT
 public:
  IncidentList(std::function<uint64_t()> nowMs, TimeTextFactory timeText,
               QWidget* parent = nullptr);

  void setIncidents(const std::vector<Incident>& incidents);
  const std::vector<Incident>& incidents() const { return incidents_; }
  // Reads the clock and the user's time format again ("Today" after
  // midnight, a changed locale) and repaints.
  void refreshTimes();

  static constexpr int kIcon = 30;
  static constexpr int kPadH = 10;
  static constexpr int kPadV = 9;
  // Where row `row`'s round icon is drawn.
  QRectF iconRect(int row) const;

 protected:
  void paintRow(QPainter& painter, int row, const QRectF& box, bool lit) override;

 private:
  std::vector<Incident> incidents_;
  std::function<uint64_t()> nowMs_;
  TimeTextFactory makeTimeText_;
  std::unique_ptr<present::TimeText> timeText_;
  QFont title_, badge_, range_, summary_;
};

}  // namespace app::gui
