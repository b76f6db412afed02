// Logs: how long the service keeps history, the Logs window's two tabs,
// the diagnostics export with its result line, and the way into clearing
// all history (the confirmation itself belongs to the panel's frame).
//
// One export at a time per panel: the button is disabled until the
// service's answer arrives. An export still running when the panel goes
// away finishes at the service, but its answer is shown nowhere.
#pragma once

#include <QWidget>

class QPushButton;

namespace app::desktop {
class FileRevealer;
}
namespace app::qt {
class EngineClient;
}

namespace app::gui {
class ClampedText;

namespace settings {

class LogsSection : public QWidget {
  Q_OBJECT
 public:
  // `revealer` may be null: the archive is then only named, not shown.
  LogsSection(qt::EngineClient& engine, desktop::FileRevealer* revealer, QWidget* parent = nullptr);

 signals:
  void clearRequested();

 private:
  void exportDiagnostics();

  qt::EngineClient& engine_;
  desktop::FileRevealer* revealer_;
  QPushButton* export_;
  ClampedText* result_;
  bool exporting_ = false;
};

}  // namespace settings
}  // namespace app::gui
