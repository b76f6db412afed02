/*
 * Renders reports to HTML, asks for a path and writes the bytes there. Both report methods end in
 * save, which marks the controller busy, numbers the request and gives the chooser a callback
 * holding the bytes. The answer leads to finish, which writes the file, frees the controller and
 * signals the outcome.
 */
#include "qt/export/export_controller.h"

#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>

#include "core/export/evidence_export.h"
#include "core/export/session_export.h"
#include "util/bidi.h"

namespace app::qt {

namespace {

desktop::SaveRequest requestFor(ExportKind kind, const std::string& name) {
  if (kind == ExportKind::shareCard) return {name, "PNG image", "png"};
  return {name, "HTML page", "html"};
}

}  // namespace

ExportController::ExportController(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

bool ExportController::exportIncidentReport(const IncidentDetail& detail) {
  // save checks this too, but testing here avoids rendering a document that would be refused.
  if (busy_) return false;
  const auto tt = services_.timeText();
  const std::string html = exports::EvidenceExport::html(detail, services_.nowMs(), *tt);
  return save(ExportKind::incidentReport, exports::EvidenceExport::fileName(detail.incident, *tt),
              QByteArray::fromStdString(html));
}

bool ExportController::exportSessionReport(const SessionDetail& detail) {
  if (busy_) return false;
  const auto tt = services_.timeText();
  return save(ExportKind::sessionReport, exports::SessionEvidenceExport::fileName(detail.summary),
              QByteArray::fromStdString(exports::SessionEvidenceExport::render(detail, *tt)));
}

bool ExportController::save(ExportKind kind, const std::string& suggestedName, QByteArray bytes) {
  if (busy_) return false;
  // Must come before choose: if the chooser answered within the call, a later setBusy(true) would
  // leave the controller busy for good.
  setBusy(true);
  // The callback keeps this number. An answer from export 1 is dropped once export 2 has started,
  // and a repeated answer stops at busy_, which finish cleared.
  const uint64_t generation = ++generation_;
  QPointer<ExportController> self(this);
  services_.chooser->choose(
      requestFor(kind, suggestedName),
      [self, generation, kind, bytes = std::move(bytes)](std::optional<std::string> path) {
        // The controller may be gone (the application is quitting) or this
        // answer may be a stale one.
        if (!self || self->generation_ != generation || !self->busy_) return;
        self->finish(kind, path, bytes);
      });
  return true;
}

void ExportController::finish(ExportKind kind, const std::optional<std::string>& path,
                              const QByteArray& bytes) {
  if (!path || path->empty()) {
    setBusy(false);
    return;
  }
  const QString file = QString::fromStdString(*path);
  QSaveFile out(file);
  // Doubles as the failure flag: empty after the write steps means the file was committed.
  QString error;
  if (!out.open(QIODevice::WriteOnly)) {
    error = out.errorString();
  } else if (out.write(bytes) != bytes.size()) {
    error = out.errorString();
    out.cancelWriting();
  } else if (!out.commit()) {
    error = out.errorString();
  }
  // Cleared before the result signals, so a listener can start the next export from its slot.
  setBusy(false);
  if (!error.isEmpty()) {
    if (kind == ExportKind::incidentReport && services_.beep) services_.beep();
    emit saveFailed(kind, failureLine(file, error));
    return;
  }
  emit saved(kind, file);
  if (kind == ExportKind::incidentReport && services_.revealer) services_.revealer->reveal(*path);
}

void ExportController::setBusy(bool busy) {
  if (busy_ == busy) return;
  busy_ = busy;
  emit busyChanged(busy);
}

QString ExportController::failureLine(const QString& path, const QString& reason) {
  const std::string name = zr::util::isolate(QFileInfo(path).fileName().toStdString());
  // The two-argument arg fills both places in one pass, so a file name containing "%2" is not
  // expanded.
  return QStringLiteral("Could not save \u201c%1\u201d: %2").arg(QString::fromStdString(name), reason);
}

}  // namespace app::qt
