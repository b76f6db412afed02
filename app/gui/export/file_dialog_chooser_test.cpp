/*
 * Drives the real save dialog through FileDialogChooser and checks what the caller's callback
 * receives. Each question is asked with choose(), the dialog is fetched with openDialog(), and the
 * test then accepts, clicks Save or rejects in code. Answers counts the calls, because an answer
 * given twice would be as wrong as none.
 */
#include "gui/export/file_dialog_chooser.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>

#include "core/export/session_export.h"
#include "core/present/session/card.h"
#include "core/text/file_name.h"

namespace app::gui {
namespace {

// The callback holds a pointer to this object, so an Answers must stay in place for as long as the
// dialog may still answer.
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

  dialog->selectFile(dir.filePath("report"));
  // accept() is protected in QFileDialog but public in QDialog, hence the cast. The typed name has
  // no suffix, so the dialog adds the default one: "report" comes back as "report.html".
  static_cast<QDialog*>(dialog)->accept();  // as the Save button does
  EXPECT_EQ(answers.count, 1);
  EXPECT_EQ(answers.last, dir.filePath("report.html").toStdString());
}

QPushButton* saveButton(QFileDialog& dialog) {
  for (auto* box : dialog.findChildren<QDialogButtonBox*>()) {
    for (auto* b : box->buttons()) {
      if (box->buttonRole(b) == QDialogButtonBox::AcceptRole) return qobject_cast<QPushButton*>(b);
    }
  }
  return nullptr;
}

// Labels anyone may choose, through the names the exports suggest and Qt's
// own dialog: pressing Save writes the file under the name the dialog
// showed, and Linux takes it.
TEST(FileDialogChooser, SaveWritesExactlyTheNameTheDialogShows) {
  // Mixes markup, quotes, path separators, a right-to-left override, Hebrew and an emoji in one
  // label. Each letter added below takes two UTF-8 bytes, so a cut at a byte limit can fall inside
  // a letter.
  std::string padded = "<script>alert(\"x\")</script> & \"q\" 'a' ../..\\ \u202Egnp.exe "
                       "\u05E2\u05D1\u05E8\u05D9\u05EA \U0001F3AE";
  while (padded.size() < 256) padded += "\u05D0";
  const std::string labels[] = {padded, "\"Team\" Voice", "*.html", "..hidden", "Caf\u00e9 \u2014 \u6E38\u620F",
                                std::string(256, 'w')};
  // All passes save into this one folder, so labels must lead to different file names; a repeated
  // name would bring up Qt's overwrite question.
  QTemporaryDir dir;
  for (const std::string& label : labels) {
    SessionSummary s;
    s.appLabel = label;
    s.startTs = 1'709'245'800'000;
    for (const desktop::SaveRequest& request :
         {desktop::SaveRequest{exports::SessionEvidenceExport::fileName(s), "HTML page", "html"},
          desktop::SaveRequest{present::session::cardFileName(s), "PNG image", "png"}}) {
      SCOPED_TRACE(request.suggestedName);
      EXPECT_LE(request.suggestedName.size(), text::kMaxFileNameBytes);
      FileDialogChooser chooser(dir.path());
      Answers answers;
      chooser.choose(request, answers.callback());
      QFileDialog* dialog = chooser.openDialog();
      ASSERT_NE(dialog, nullptr);
      // This is the object name Qt's own dialog gives its name field; a native dialog would have
      // no such child.
      auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      ASSERT_NE(edit, nullptr);
      const QString shown = edit->text();
      // choose() passes the name through safeFileName() again, so this also shows that a name made
      // by the exports comes through unchanged.
      EXPECT_EQ(shown.toStdString(), request.suggestedName);
      QPushButton* save = saveButton(*dialog);
      ASSERT_NE(save, nullptr);
      ASSERT_TRUE(save->isEnabled());
      save->click();
      ASSERT_EQ(answers.count, 1);
      ASSERT_TRUE(answers.last);
      EXPECT_EQ(*answers.last, dir.filePath(shown).toStdString());
      // The temporary stream closes at the end of the statement, so the file is on disk before the
      // folder is listed.
      std::ofstream(*answers.last) << "saved";
      EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).contains(shown));
    }
  }
}

TEST(FileDialogChooser, CancelAnswersNothingOnceAndTheDialogMayOutliveTheChooser) {
  QTemporaryDir dir;
  Answers answers;
  QPointer<QFileDialog> dialog;
  {
    FileDialogChooser chooser(dir.path());
    chooser.choose({"card.png", "PNG image", "png"}, answers.callback());
    // The chooser is destroyed at the end of this block, and the dialog stays open because it has
    // no parent.
    dialog = chooser.openDialog();
  }
  ASSERT_TRUE(dialog);
  dialog->reject();
  // Deletion on close waits for the event loop, so the dialog is still there for a second
  // reject(); the callback was used up by the first, and the count stays at 1.
  dialog->reject();
  EXPECT_EQ(answers.count, 1);
  EXPECT_EQ(answers.last, std::nullopt);
}

}  // namespace
}  // namespace app::gui

// Widgets need a QApplication before the first test creates one. The platform is chosen before
// that object is built, as it reads the variable on construction, and a value already set is kept.
int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
