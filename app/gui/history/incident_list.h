// The recorded incidents as rows: a round icon (red while ongoing), the
// title with "ONGOING", the day and clock range, and the duration with the
// peak figures. Rows are painted as they come into view.
#pragma once

#include "core/appmodel/types.h"
#include "gui/history/dated_rows.h"

namespace app::gui {

class IncidentList : public DatedRowView<Incident> {
  Q_OBJECT
 public:
  IncidentList(std::function<uint64_t()> nowMs, TimeTextFactory timeText,
               QWidget* parent = nullptr);

  static constexpr int kIcon = 30;
  static constexpr int kPadH = 10;
  static constexpr int kPadV = 9;
  // Where row `row`'s round icon is drawn.
  QRectF iconRect(int row) const;

 private:
  IncidentList(DatedRows<Incident>* rows, QWidget* parent);
};

}  // namespace app::gui
