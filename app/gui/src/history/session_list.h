// The recorded sessions as rows: a badge in the score's colour with the
// activity's symbol, the label (and "LIVE" while open), the subtitle, the
// score and a chevron. Rows are painted as they come into view.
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

class SessionList : public RowList {
  Q_OBJECT
 public:
  SessionList(std::function<uint64_t()> nowMs, TimeTextFactory timeText, QWidget* parent = nullptr);

  void setSessions(const std::vector<SessionSummary>& sessions);
  const std::vector<SessionSummary>& sessions() const { return sessions_; }
  // Reads the clock and the user's time format again (live minutes, a
  // changed locale) and repaints.
  void refreshTimes();

  static constexpr int kBadge = 36;
  static constexpr int kPadH = 10;
  static constexpr int kPadV = 8;
  // Where row `row`'s badge is drawn.
  QRectF badgeRect(int row) const;

 protected:
  void paintRow(QPainter& painter, int row, const QRectF& box, bool lit) override;

 private:
  std::vector<SessionSummary> sessions_;
  std::function<uint64_t()> nowMs_;
  TimeTextFactory makeTimeText_;
  std::unique_ptr<present::TimeText> timeText_;
  QFont title_, live_, subtitle_, score_;
};

}  // namespace app::gui
