// Saving reports and cards. One controller lives as long as the application
// and owns every export from the press of a button to the written file, so
// closing the popover (which a file dialog does) or leaving a panel while
// its dialog is open loses nothing and crashes nothing: panels only start
// exports and listen to the signals with themselves as context, so a result
// that arrives after a panel is gone reaches nobody.
//
// The document is built at the press, before the dialog opens (the incident
// report's "Generated" time is the press). One export at a time: while a
// dialog is open or a file is being written, busy() is true and new exports
// are refused, so panels disable their buttons on busyChanged. Files are
// written atomically (QSaveFile: a complete file or the old one). A failed
// write is reported by saveFailed (the panel shows a line); the incident
// report also sounds the beep, and a saved incident report is revealed in
// the file manager.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/appmodel/types.h"
#include "core/desktop/file_reveal.h"
#include "core/desktop/save_chooser.h"
#include "core/present/time_text.h"

namespace app::qt {

enum class ExportKind { incidentReport, sessionReport, shareCard };

class ExportController : public QObject {
  Q_OBJECT

 public:
  struct Services {
    desktop::SaveChooser* chooser = nullptr;     // required; outlives the controller
    desktop::FileRevealer* revealer = nullptr;   // optional; outlives the controller
    std::function<void()> beep;                  // optional
    std::function<uint64_t()> nowMs;             // wall clock, epoch milliseconds
    // The user's locale and time zone as they are at the press.
    std::function<std::unique_ptr<present::TimeText>()> timeText;
  };

  explicit ExportController(Services services, QObject* parent = nullptr);

  bool busy() const { return busy_; }

  // Each builds its document now and asks where to save it. false, with
  // nothing done, while another export is in progress.
  bool exportIncidentReport(const IncidentDetail& detail);
  bool exportSessionReport(const SessionDetail& detail);
  // The share card (or any document already built): `bytes` are saved as
  // they are, under `suggestedName`.
  bool save(ExportKind kind, const std::string& suggestedName, QByteArray bytes);

  // "Could not save “NAME”: REASON".
  static QString failureLine(const QString& path, const QString& reason);

 signals:
  void busyChanged(bool busy);
  void saved(app::qt::ExportKind kind, const QString& path);
  // `message` is a failureLine the panel can show as it is.
  void saveFailed(app::qt::ExportKind kind, const QString& message);

 private:
  void finish(ExportKind kind, const std::optional<std::string>& path, const QByteArray& bytes);
  void setBusy(bool busy);

  Services services_;
  bool busy_ = false;
  // Which dialog's answer is awaited; an answer for any other is dropped.
  uint64_t generation_ = 0;
};

}  // namespace app::qt
