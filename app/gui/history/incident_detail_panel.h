// The investigation of one incident: what it was and how sure the service
// is, when, on which network, the checks, the loss around it, where the
// route broke, the conclusion, and the evidence report.
//
// The panel is built from the incident's id. It asks the service for the
// detail once per id, when first shown (and again when the id changes);
// meanwhile an incident from the model's list is shown at once, an id in
// neither reads "Loading…", and one the service does not know reads
// "Incident not found". A new id drops the old detail. Everything else
// follows the model in place.
#pragma once

#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>

#include "core/present/history/incident_detail.h"
#include "gui/navigation/detail_fetch.h"
#include "gui/navigation/panel_context.h"

namespace app::gui {

class ActionButton;
class ClampedText;
class EvidenceList;
class IncidentTrendChart;
class NetworkRowView;
class PanelScroll;
class PathTraceView;
class TimingRows;

class IncidentDetailPanel : public QWidget {
  Q_OBJECT
 public:
  IncidentDetailPanel(PanelContext context, std::string incidentId, int maxHeight,
                      QWidget* parent = nullptr);

  // The height the panel may take, when its host's room changes.
  void setMaxHeight(int maxHeight);

  const std::string& incidentId() const { return fetch_.id(); }
  // Shows another incident: the old detail goes at once; the new one is
  // asked for (now when shown, else when next shown).
  void setIncidentId(const std::string& id);

  present::history::DetailState state() const { return state_; }
  const std::optional<IncidentDetail>& detail() const { return fetch_.value(); }

  enum class Part { timing, network, evidence, packetLoss, whereItBroke, conclusion };
  // A section (heading and content), for tests; hidden ones take no room.
  QWidget* part(Part part) const;
  ClampedText* statusText() const { return status_; }
  ClampedText* headline() const { return headline_; }
  ClampedText* subheadline() const { return subheadline_; }
  TimingRows* timing() const { return timing_; }
  NetworkRowView* network() const { return network_; }
  EvidenceList* evidence() const { return evidence_; }
  IncidentTrendChart* chart() const { return chart_; }
  PathTraceView* pathTrace() const { return path_; }
  ClampedText* conclusion() const { return conclusion_; }
  ActionButton* exportButton() const { return export_; }
  ClampedText* exportFailure() const { return exportFailure_; }
  PanelScroll* scroll() const { return scroll_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();
  void fill(const Incident& incident);
  void updateExportButton();
  void startExport();

  PanelContext context_;
  DetailFetch<IncidentDetail> fetch_;
  present::history::DetailState state_ = present::history::DetailState::loading;

  ClampedText* status_;
  PanelScroll* scroll_;
  ClampedText* headline_;
  ClampedText* subheadline_;
  QWidget* timingPart_;
  TimingRows* timing_;
  QWidget* networkPart_;
  NetworkRowView* network_;
  QWidget* evidencePart_;
  EvidenceList* evidence_;
  QWidget* lossPart_;
  IncidentTrendChart* chart_;
  QWidget* pathPart_;
  PathTraceView* path_;
  QWidget* conclusionPart_;
  ClampedText* conclusion_;
  ActionButton* export_;
  ClampedText* exportFailure_;
};

}  // namespace app::gui
