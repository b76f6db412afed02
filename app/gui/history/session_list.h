// The recorded sessions as rows: a badge in the score's colour with the
// activity's symbol, the label (and "LIVE" while open), the subtitle, the
// score and a chevron. Rows are painted as they come into view.
#pragma once

#include <QFont>

#include "core/appmodel/types.h"
#include "gui/history/dated_row_list.h"

namespace app::gui {

class SessionList : public DatedRowList<SessionSummary> {
  Q_OBJECT
 public:
  SessionList(std::function<uint64_t()> nowMs, TimeTextFactory timeText, QWidget* parent = nullptr);

  static constexpr int kBadge = 36;
  static constexpr int kPadH = 10;
  static constexpr int kPadV = 8;
  // Where row `row`'s badge is drawn.
  QRectF badgeRect(int row) const;

 protected:
  void paintRow(QPainter& painter, int row, const QRectF& box, bool lit) override;

 private:
  QFont title_, live_, subtitle_, score_;
};

}  // namespace app::gui
