// The Session Preflight panel: the readiness check's badge, title and
// subtitle, its progress while it runs, the result (tiles, details, the
// sampling note when it fell back to the service's status, the
// recommendation), the error of a check that failed or stopped, the button
// and the caption naming the download service. What each shows is decided
// by readiness/presentation; this widget lays it out and paints it.
//
// The panel only observes: the check is the application's long-lived
// ReadinessCheck, which goes on when the panel goes away, so a panel built
// while a check runs shows that run's progress at once. The button starts
// a check; it is disabled while one runs and while monitoring is paused.
#pragma once

#include <QWidget>
#include <array>

namespace app::qt {
class LiveStatus;
class ReadinessCheck;
}  // namespace app::qt

namespace app::gui {

class CheckButton;
class ClampedText;
class PanelScroll;
class ProgressLine;
class ReadinessBadge;
class StatTile;
class SymbolView;
class TintedBox;

class PreflightPanel : public QWidget {
  Q_OBJECT
 public:
  // Both must outlive the panel.
  PreflightPanel(qt::ReadinessCheck& check, qt::LiveStatus& live, QWidget* parent = nullptr);

  // The parts, for tests and tools. Sections the state does not show are
  // hidden widgets (they take no room).
  struct Parts {
    PanelScroll* scroll = nullptr;
    ReadinessBadge* badge = nullptr;
    ClampedText* title = nullptr;
    ClampedText* subtitle = nullptr;
    QWidget* progressBox = nullptr;
    ProgressLine* progress = nullptr;
    ClampedText* progressText = nullptr;
    QWidget* tilesRow = nullptr;
    std::array<StatTile*, 3> tiles{};
    TintedBox* details = nullptr;
    std::array<SymbolView*, 3> detailIcons{};
    std::array<ClampedText*, 3> detailLines{};
    QWidget* samplingNoteBox = nullptr;
    ClampedText* samplingNote = nullptr;
    TintedBox* recommendationBox = nullptr;
    ClampedText* recommendation = nullptr;
    QWidget* errorBox = nullptr;
    ClampedText* error = nullptr;
    CheckButton* button = nullptr;
    ClampedText* caption = nullptr;
  };
  const Parts& parts() const { return parts_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void build();
  void refresh();

  qt::ReadinessCheck& check_;
  qt::LiveStatus& live_;
  Parts parts_;
};

}  // namespace app::gui
