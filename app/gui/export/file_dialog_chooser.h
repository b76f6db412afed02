// The save question as a non-modal file dialog with the suggested name. The
// dialog has no parent: the popover closes when a dialog opens, and the
// dialog must outlive it. It remembers the folder last saved into.
#pragma once

#include <QPointer>
#include <QString>
#include <memory>

#include "core/desktop/save_chooser.h"

class QFileDialog;

namespace app::gui {

class FileDialogChooser final : public desktop::SaveChooser {
 public:
  // `folder`: where the first dialog opens (the user's documents when empty).
  explicit FileDialogChooser(QString folder = {});

  void choose(const desktop::SaveRequest& request,
              std::function<void(std::optional<std::string>)> done) override;

  // The dialog of the question in progress, for tests; null when none.
  QFileDialog* openDialog() const;

 private:
  // Shared with the open dialog, which may outlive this chooser.
  std::shared_ptr<QString> folder_;
  QPointer<QFileDialog> open_;
};

}  // namespace app::gui
