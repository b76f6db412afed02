#include "gui/export/file_dialog_chooser.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <memory>

#include "core/text/file_name.h"

namespace app::gui {

FileDialogChooser::FileDialogChooser(QString folder)
    : folder_(std::make_shared<QString>(std::move(folder))) {
  if (folder_->isEmpty()) {
    *folder_ = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  }
}

void FileDialogChooser::choose(const desktop::SaveRequest& request,
                               std::function<void(std::optional<std::string>)> done) {
  const QString suffix = QString::fromStdString(request.suffix);
  auto* dialog = new QFileDialog(nullptr, QStringLiteral("Save"), *folder_,
                                 QString::fromStdString(request.filterName) +
                                     QStringLiteral(" (*.") + suffix + u')');
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::NonModal);
  // Exports start from the floating Incidents window too: a dialog below
  // it would open out of sight.
  dialog->setWindowFlag(Qt::WindowStaysOnTopHint);
  // Qt's own dialog, in the application's palette like its menu and
  // tooltips; a desktop's dialog would be the one window in another look.
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setDefaultSuffix(suffix);
  dialog->selectFile(QString::fromStdString(text::safeFileName(request.suggestedName)));
  open_ = dialog;

  // fileSelected comes before finished when the user saves; either way the
  // answer is given once.
  auto answer = std::make_shared<std::function<void(std::optional<std::string>)>>(std::move(done));
  QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [folder = folder_, answer](const QString& file) {
    if (!*answer) return;
    *folder = QFileInfo(file).absolutePath();
    auto call = std::move(*answer);
    *answer = nullptr;
    call(file.toStdString());
  });
  QObject::connect(dialog, &QFileDialog::finished, dialog, [answer](int) {
    if (!*answer) return;
    auto call = std::move(*answer);
    *answer = nullptr;
    call(std::nullopt);
  });
  dialog->show();
  dialog->raise();
  dialog->activateWindow();
}

QFileDialog* FileDialogChooser::openDialog() const { return open_.data(); }

}  // namespace app::gui
