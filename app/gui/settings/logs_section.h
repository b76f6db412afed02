// Logs: how long the service keeps history, the Logs window's two tabs,
// the diagnostics export with its result line, and the way into clearing
// all history (the confirmation itself belongs to the panel's frame).
//
// One export at a time per panel: the button is disabled until the
// service's answer arrives. An export still running when the panel goes
// away finishes at the service, but its answer is shown nowhere.
#pragma once

#include <QWidget>

#include <functional>

#include "core/logs/log_feed.h"

class QPushButton;

namespace app::desktop {
class FileRevealer;
}
namespace app::qt {
class LiveStatus;
class ServiceSettings;
}

namespace app::gui {
class ClampedText;

namespace settings {

class LogsSection : public QWidget {
  Q_OBJECT
 public:
  // `revealer` may be null: the archive is then only named, not shown.
  // `openLiveLog` is read at each click; it must outlive the section.
  LogsSection(qt::ServiceSettings& settings, qt::LiveStatus& live,
              const std::function<void(logs::DebugTab)>& openLiveLog, desktop::FileRevealer* revealer,
              QWidget* parent = nullptr);

 signals:
  void clearRequested();

 private:
  void exportDiagnostics();

  qt::LiveStatus& live_;
  desktop::FileRevealer* revealer_;
  QPushButton* export_;
  ClampedText* result_;
  bool exporting_ = false;
};

}  // namespace settings
}  // namespace app::gui
