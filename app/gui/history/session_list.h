// The recorded sessions as rows: a badge in the score's colour with the
// activity's symbol, the label (and "LIVE" while open), the subtitle, the
// score and a chevron. Rows are painted as they come into view.
#pragma once

#include "core/appmodel/types.h"
#include "gui/history/dated_rows.h"

namespace app::gui {

class SessionList : public DatedRowView<SessionSummary> {
  Q_OBJECT
 public:
  SessionList(std::function<uint64_t()> nowMs, TimeTextFactory timeText, QWidget* parent = nullptr);

  static constexpr int kBadge = 36;
  static constexpr int kPadH = 10;
  static constexpr int kPadV = 8;
  // Where row `row`'s badge is drawn.
  QRectF badgeRect(int row) const;

 private:
  SessionList(DatedRows<SessionSummary>* rows, QWidget* parent);
};

}  // namespace app::gui
