// The private report card of one recorded session: the score ring with the
// status and change lines, three figures, the timeline, what happened, why
// and what to do, the moments the user marked, the recorded issues, and the
// page and card exports.
//
// The panel is built from the session's id and asks the service for the
// detail when first shown. While the answer is on its way it reads
// "Building recap…"; a request that failed or timed out says so and offers
// "Try Again" instead of waiting for ever.
#pragma once

#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/present/session/recap.h"
#include "gui/navigation/detail_fetch.h"
#include "gui/navigation/panel_context.h"

class QVBoxLayout;

namespace app::gui {

class ActionButton;
class BusyIndicator;
class ClampedText;
class InsightBox;
class PanelScroll;
class RecapTiles;
class ScoreRingView;
class SessionTimeline;
class SymbolView;
class TimelineLegend;

class SessionRecapPanel : public QWidget {
  Q_OBJECT
 public:
  SessionRecapPanel(PanelContext context, std::string sessionId, int maxHeight,
                    QWidget* parent = nullptr);

  // The height the panel may take, when its host's room changes.
  void setMaxHeight(int maxHeight);

  const std::string& sessionId() const { return fetch_.id(); }
  // Shows another session: the old detail goes at once.
  void setSessionId(const std::string& id);
  // Asks for the detail again (the failure line's button).
  void retry();

  present::session::RecapState state() const { return state_; }
  const std::optional<SessionDetail>& detail() const { return fetch_.value(); }

  enum class Part { timeline, markers, issues };
  QWidget* part(Part part) const;
  QWidget* loadingView() const { return loading_; }
  QWidget* failureView() const { return failure_; }
  ActionButton* retryButton() const { return retry_; }
  BusyIndicator* busyIndicator() const { return busy_; }
  ScoreRingView* ring() const { return ring_; }
  ClampedText* label() const { return label_; }
  ClampedText* statusLine() const { return status_; }
  ClampedText* changeLine() const { return change_; }
  RecapTiles* tiles() const { return tiles_; }
  SessionTimeline* timeline() const { return timeline_; }
  TimelineLegend* legend() const { return legend_; }
  InsightBox* insights() const { return insights_; }
  int markerRowCount() const;
  // The time and the figures of marker row `index` ("" when it has none).
  QString markerTime(int index) const;
  QString markerFigures(int index) const;
  QColor markerFiguresColor(int index) const;
  int issueRowCount() const;
  ActionButton* cardButton() const { return card_; }
  ActionButton* reportButton() const { return report_; }
  ClampedText* exportFailure() const { return exportFailure_; }
  PanelScroll* scroll() const { return scroll_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();
  void fill(const SessionDetail& detail);
  void fillMarkers(const SessionDetail& detail, const present::TimeText& tt);
  void fillIssues(const SessionDetail& detail, const present::TimeText& tt);
  void updateExportButtons();
  void exportCard();
  void exportReport();
  void showExportFailure(const QString& message);

  PanelContext context_;
  DetailFetch<SessionDetail> fetch_;
  present::session::RecapState state_ = present::session::RecapState::loading;

  QWidget* loading_;
  BusyIndicator* busy_;
  QWidget* failure_;
  ActionButton* retry_;
  PanelScroll* scroll_;
  ScoreRingView* ring_;
  SymbolView* symbol_;
  ClampedText* label_;
  ClampedText* status_;
  ClampedText* headline_;
  ClampedText* change_;
  RecapTiles* tiles_;
  QWidget* timelinePart_;
  SessionTimeline* timeline_;
  TimelineLegend* legend_;
  InsightBox* insights_;
  QWidget* markersPart_;
  QVBoxLayout* markerRows_;
  // The time and figures texts of each marker row.
  std::vector<std::pair<ClampedText*, ClampedText*>> markerTexts_;
  QWidget* issuesPart_;
  QVBoxLayout* issueRows_;
  int issueCount_ = 0;
  ActionButton* card_;
  ActionButton* report_;
  QWidget* failureBox_;
  ClampedText* exportFailure_;
};

}  // namespace app::gui
