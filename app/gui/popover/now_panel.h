// The Now panel: the popover's home. From the top: the status header, the
// note that history is not being saved (only then), the metric tiles, the network chip, the internet controls chip, the activity
// or recap card, the latency chart, the overlay's quick settings, the rows
// that open History, Session Preflight, Network Report and Settings, and
// the footer.
//
// Which optional sections show is the rule's (core/present/popover/now_panel.h);
// the panel builds every section once and shows, hides and updates them in
// place from the model's signals. While hidden (the popover closed, or a
// pushed panel on top) it only notes that something changed and catches up
// when shown again.
#pragma once

#include <QWidget>
#include <functional>

#include "core/present/popover/now_panel.h"

namespace app::qt {
class EngineClient;
}

namespace app::gui {

class ClampedText;
class InternetControlsChip;
class MetricTiles;
class NavRow;
class NetworkChip;
class RouteStack;
class Sparkline;
class StatusHeader;

namespace popover {

class FooterActions;
class LatestRecapCard;
class RealtimeActivityCard;

class NowPanel : public QWidget {
  Q_OBJECT
 public:
  // Reads every part of `engine` (status, detection, network, custom
  // target). Pushes onto `path` (never pops). `overlaySection`, when given, is the
  // overlay's quick settings, placed between the chart and the rows.
  NowPanel(qt::EngineClient& engine, RouteStack& path, QWidget* overlaySection = nullptr,
           QWidget* parent = nullptr);

  const present::popover::NowPanelLook& look() const { return look_; }
  // Reads the model and updates every section.
  void refresh();

  StatusHeader* header() const { return header_; }
  // "History is not being saved: …"; shown only while it is so.
  ClampedText* storeNote() const { return storeNote_; }
  MetricTiles* tiles() const { return tiles_; }
  NetworkChip* networkChip() const { return network_; }
  InternetControlsChip* controlsChip() const { return controls_; }
  RealtimeActivityCard* activityCard() const { return activity_; }
  LatestRecapCard* recapCard() const { return recap_; }
  Sparkline* sparkline() const { return sparkline_; }
  // The overlay's quick settings; null when the panel was built without.
  QWidget* overlaySection() const { return overlaySection_; }
  const std::vector<NavRow*>& navRows() const { return navRows_; }
  FooterActions* footer() const { return footer_; }
  // The strip that holds a section (for visibility and geometry checks).
  QWidget* strip(QWidget* section) const;

  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;

 signals:
  // The footer's "Quit Korvanelle".
  void quitRequested();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void onStatus();
  void onSessionsOrDetection();
  void onLatency();
  void onNetwork();
  bool deferred();  // true (and noted) while hidden
  void applyLook(const present::popover::NowPanelLook& look);
  present::popover::NowPanelInputs inputs() const;

  qt::EngineClient& engine_;
  RouteStack& path_;
  present::popover::NowPanelLook look_;
  bool stale_ = false;
  StatusHeader* header_;
  QWidget* storeNoteStrip_;
  ClampedText* storeNote_;
  MetricTiles* tiles_;
  NetworkChip* network_;
  InternetControlsChip* controls_;
  RealtimeActivityCard* activity_;
  LatestRecapCard* recap_;
  QWidget* cardStrip_;
  Sparkline* sparkline_;
  QWidget* overlaySection_ = nullptr;
  std::vector<NavRow*> navRows_;
  FooterActions* footer_;
};

}  // namespace popover
}  // namespace app::gui
