/*
 * Checks the save dialog from opening to answer: how it is set up, which path Save reports, and
 * that cancelling reports no path exactly once. The dialogs are driven directly through accept()
 * and reject().
 */
#include "savedialog/file_dialog_chooser.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QTemporaryDir>
#include <cstdlib>

namespace app::gui {
namespace {

// Records how often the chooser answered and with what. The callback keeps a pointer to this
// object, so it must outlive any dialog that can still answer.
struct Answers {
  int count = 0;
  std::optional<std::string> last;
  std::function<void(std::optional<std::string>)> callback() {
    return [this](std::optional<std::string> path) {
      ++count;
      last = std::move(path);
    };
  }
};

TEST(FileDialogChooser, NonModalDialogWithTheSuggestedName) {
  QTemporaryDir dir;
  FileDialogChooser chooser(dir.path());
  Answers answers;
  chooser.choose({"Korvanelle-Team/Voice-2024-03-07.html", "HTML page", "html"}, answers.callback());
  QFileDialog* dialog = chooser.openDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->parent(), nullptr);
  EXPECT_EQ(dialog->windowModality(), Qt::NonModal);
  EXPECT_TRUE(dialog->windowFlags() & Qt::WindowStaysOnTopHint);
  // Qt's own dialog, in the application's palette like its menus.
  EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
  EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("HTML page (*.html)")});
  ASSERT_EQ(dialog->selectedFiles().size(), 1);
  // A "/" in the name never points into another folder.
  EXPECT_EQ(dialog->selectedFiles()[0], dir.filePath("Korvanelle-Team-Voice-2024-03-07.html"));
  EXPECT_EQ(answers.count, 0);  // returned before any answer

  // The name has no extension; the answer below must have gained ".html".
  dialog->selectFile(dir.filePath("report"));
  // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so
  // QFileDialog's own version still runs.
  static_cast<QDialog*>(dialog)->accept();  // as the Save button does
  EXPECT_EQ(answers.count, 1);
  EXPECT_EQ(answers.last, dir.filePath("report.html").toStdString());
}

TEST(FileDialogChooser, CancelAnswersNothingOnceAndTheDialogMayOutliveTheChooser) {
  QTemporaryDir dir;
  Answers answers;
  // Becomes null if the dialog is deleted, which lets the test see that it survives the chooser's
  // scope.
  QPointer<QFileDialog> dialog;
  {
    FileDialogChooser chooser(dir.path());
    chooser.choose({"card.png", "PNG image", "png"}, answers.callback());
    dialog = chooser.openDialog();
  }
  ASSERT_TRUE(dialog);
  dialog->reject();
  dialog->reject();
  EXPECT_EQ(answers.count, 1);
  // `last` also starts out empty, so it is the count above that proves an answer came.
  EXPECT_EQ(answers.last, std::nullopt);
}

}  // namespace
}  // namespace app::gui

int main(int argc, char** argv) {
  // Must be set before QApplication is built, which picks its platform then. A platform chosen by
  // the caller is kept.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
