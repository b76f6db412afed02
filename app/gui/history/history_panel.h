// The history of the retention window: a Sessions | Incidents picker over
// either list (or its empty state). A row pushes its session's recap or its
// incident's detail onto the host's route stack. Built afresh each time its
// route is shown (starting on Sessions and asking for the session list once);
// afterwards it follows the model's lists in place.
#pragma once

#include <QTimer>
#include <QWidget>

#include "core/present/history/rows.h"
#include "core/present/popover/route.h"
#include "gui/navigation/panel_context.h"

namespace app::gui {

class ClampedText;
class EmptyState;
class IncidentList;
class PanelScroll;
class SegmentedPicker;
class SessionList;
class SymbolView;

class HistoryPanel : public QWidget {
  Q_OBJECT
 public:
  // `maxHeight`: the height the whole panel (picker and list) may take.
  HistoryPanel(PanelContext context, int maxHeight, QWidget* parent = nullptr);

  // The height the panel may take, when its host's room changes.
  void setMaxHeight(int maxHeight);

  present::history::Section section() const;
  void setSection(present::history::Section section);

  SegmentedPicker* picker() const { return picker_; }
  SessionList* sessionList() const { return sessions_; }
  IncidentList* incidentList() const { return incidents_; }
  EmptyState* sessionsEmptyState() const { return sessionsEmpty_; }
  EmptyState* incidentsEmptyState() const { return incidentsEmpty_; }
  PanelScroll* sessionsScroll() const { return sessionsScroll_; }
  PanelScroll* incidentsScroll() const { return incidentsScroll_; }
  QString summaryText() const;
  // Whether the repaint for live minutes runs (only while shown).
  bool clockRunning() const { return clockTick_.isActive(); }
  std::string_view summarySymbol() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void showSessions();
  void showIncidents();
  void showRetention();
  void logLists() const;
  void open(present::popover::Route route);

  PanelContext context_;
  QWidget* pickerRow_;
  SegmentedPicker* picker_;
  PanelScroll* sessionsScroll_;
  PanelScroll* incidentsScroll_;
  EmptyState* sessionsEmpty_;
  QWidget* sessionRows_;
  SessionList* sessions_;
  EmptyState* incidentsEmpty_;
  QWidget* incidentRows_;
  SymbolView* summarySymbol_;
  ClampedText* summary_;
  IncidentList* incidents_;
  // Live minutes and "Today" move with the clock: a repaint now and then,
  // only while the panel is on screen.
  QTimer clockTick_;
};

}  // namespace app::gui
