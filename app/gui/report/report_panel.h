// The Network Report panel: the window picker, then the report of the
// chosen window (uptime headline, sentence, tiles, worst hour, latency
// trend, one row per network), or while none is held the loading text,
// else the unavailable text. Which texts, colours and bars it shows is
// decided by present/report; this widget lays them out and paints them.
//
// The panel fetches through a ReportLoader it owns: once when it is built
// (a host builds it each time its route is shown) and again whenever the
// user picks another window. A report answered for a window the user has
// since left is dropped, so the newest window's report is the one shown;
// the report on screen stays while a newer one loads.
//
// When the service keeps less history than the window asks for, the report
// says so under its headline with the span it really covers.
#pragma once

#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>

#include "core/present/report/report_rules.h"
#include "qt/report/report_loader.h"

namespace app::present {
class TimeText;
}

namespace app::qt {
class LiveStatus;
}

namespace app::gui {

class ClampedText;
class NetworkRow;
class PanelScroll;
class StatTile;
class TrendBars;
class WindowPicker;

class ReportPanel : public QWidget {
  Q_OBJECT
 public:
  // Fetches through the model.
  explicit ReportPanel(qt::LiveStatus& live, QWidget* parent = nullptr);
  // Fetches through `fetch` (tests, tools).
  explicit ReportPanel(qt::ReportLoader::Fetch fetch, QWidget* parent = nullptr);
  ~ReportPanel() override;

  // The formatter of the worst hour ("EEE HH:mm"). Unset: one formatter in
  // the user's locale and zone, made on first use and shared by every
  // report panel. Must outlive the panel.
  void setTimeText(const present::TimeText* timeText);

  // Picks a window as the user would (the picker follows).
  void chooseWindow(uint32_t hours);
  uint32_t windowHours() const;
  present::report::Body body() const;
  qt::ReportLoader& loader() const { return *loader_; }

  // The parts, for tests and tools. Sections hidden by the rules are
  // hidden widgets (they take no room).
  struct Parts {
    PanelScroll* scroll = nullptr;
    WindowPicker* picker = nullptr;
    QWidget* messageBox = nullptr;
    ClampedText* message = nullptr;
    QWidget* content = nullptr;
    ClampedText* uptime = nullptr;
    ClampedText* sentence = nullptr;
    QWidget* coveredBox = nullptr;
    ClampedText* covered = nullptr;
    std::array<StatTile*, 3> tiles{};
    QWidget* worstSection = nullptr;
    ClampedText* worstLine = nullptr;
    QWidget* trendSection = nullptr;
    TrendBars* trend = nullptr;
    QWidget* networksSection = nullptr;
  };
  const Parts& parts() const { return parts_; }
  QList<NetworkRow*> networkRows() const;

 private:
  void build();
  void refresh();
  void fill(const NetworkReport& report);

  qt::ReportLoader* loader_;
  const present::TimeText* timeText_ = nullptr;
  // The window the report on screen was asked for.
  uint32_t reportWindow_ = present::report::kDefaultWindowHours;
  Parts parts_;
};

}  // namespace app::gui
