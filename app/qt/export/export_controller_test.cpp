/*
 * Drives the export controller through a fake chooser whose callbacks the tests call by hand, so
 * the dialog's answer can come late, twice or after the controller is gone. Files go to a real
 * temporary directory and are read back, while signal spies, a beep counter and a recording
 * revealer catch the side effects. Each test starts an export, answers through the pending
 * callback with the request's index, then checks disk and signals.
 */
#include "qt/export/export_controller.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "core/export/evidence_export.h"
#include "core/present/fake_time_text.h"
#include "core/testing/fake_save_chooser.h"

namespace app::qt {
namespace {

using FakeChooser = app::testing::FakeSaveChooser;

class FakeRevealer final : public desktop::FileRevealer {
 public:
  void reveal(const std::string& path) override { revealed.push_back(path); }
  std::vector<std::string> revealed;
};

// 2024-03-07 21:04:55.123 UTC, the source of the 21.04 in the suggested file name.
constexpr uint64_t kStart = 1'709'845'495'123;

IncidentDetail incident() {
  IncidentDetail d;
  d.incident.startTs = kStart;
  d.incident.endTs = kStart + 20'000;
  d.incident.verdict.text = "<b>down</b>";
  return d;
}

// A file that cannot be opened reads as empty, so comparisons with non-empty contents also prove
// that the file exists.
QByteArray read(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class ExportControllerTest : public ::testing::Test {
 protected:
  // The lambdas capture the fixture, so a controller must not use its services after the fixture
  // is gone. The clock reads now_ at each call, which lets a test move time by changing now_.
  ExportControllerTest() {
    services_.chooser = &chooser_;
    services_.revealer = &revealer_;
    services_.beep = [this] { ++beeps_; };
    services_.nowMs = [this] { return now_; };
    services_.timeText = [] { return std::make_unique<present::testing::FakeTimeText>(); };
  }
  QString path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }

  FakeChooser chooser_;
  FakeRevealer revealer_;
  int beeps_ = 0;
  // One hour after the incident starts, so a name built from the clock would say 22.04 instead of
  // 21.04.
  uint64_t now_ = kStart + 3'600'000;
  ExportController::Services services_;
  QTemporaryDir dir_;
};

TEST_F(ExportControllerTest, BuildsAtThePressWritesAndReveals) {
  ExportController c(services_);
  QSignalSpy busy(&c, &ExportController::busyChanged);
  QSignalSpy saved(&c, &ExportController::saved);
  // Kept because now_ moves on while the dialog is open; the expected document is rendered with
  // this earlier time.
  const uint64_t pressedAt = now_;
  ASSERT_TRUE(c.exportIncidentReport(incident()));
  ASSERT_EQ(chooser_.requests.size(), 1u);
  EXPECT_EQ(chooser_.requests[0].suggestedName, "Korvanelle incident 2024-03-07 21.04.html");
  EXPECT_EQ(chooser_.requests[0].suffix, "html");
  EXPECT_TRUE(c.busy());
  // One dialog at a time.
  EXPECT_FALSE(c.exportIncidentReport(incident()));
  // Prepared bytes are refused like reports, and the request count below shows that no second
  // dialog was asked for.
  EXPECT_FALSE(c.save(ExportKind::shareCard, "x.png", "png"));
  EXPECT_EQ(chooser_.requests.size(), 1u);

  now_ += 90'000;  // the user takes a while in the dialog
  chooser_.pending[0](path("report.html").toStdString());
  const present::testing::FakeTimeText utc;
  // Compares the whole file with a fresh rendering at pressedAt. A document built when the dialog
  // answered would be given a time 90 seconds later.
  EXPECT_EQ(read(path("report.html")),
            QByteArray::fromStdString(exports::EvidenceExport::html(incident(), pressedAt, utc)));
  ASSERT_EQ(saved.size(), 1);
  // The first index picks the emission, the second the argument: 0 is the kind, 1 the path.
  EXPECT_EQ(saved[0][1].toString(), path("report.html"));
  EXPECT_EQ(revealer_.revealed, (std::vector<std::string>{path("report.html").toStdString()}));
  EXPECT_FALSE(c.busy());
  // Exactly one change to busy and one back, since setBusy emits nothing when the value stays the
  // same.
  ASSERT_EQ(busy.size(), 2);
  EXPECT_TRUE(busy[0][0].toBool());
  EXPECT_FALSE(busy[1][0].toBool());
  EXPECT_EQ(beeps_, 0);
}

TEST_F(ExportControllerTest, CancelWritesNothing) {
  ExportController c(services_);
  QSignalSpy saved(&c, &ExportController::saved);
  QSignalSpy failed(&c, &ExportController::saveFailed);
  ASSERT_TRUE(c.exportIncidentReport(incident()));
  // No path stands for a cancelled dialog: the controller becomes free again with neither a saved
  // nor a failed signal.
  chooser_.pending[0](std::nullopt);
  EXPECT_FALSE(c.busy());
  EXPECT_TRUE(saved.isEmpty());
  EXPECT_TRUE(failed.isEmpty());
  EXPECT_TRUE(QDir(dir_.path()).isEmpty());
  EXPECT_TRUE(revealer_.revealed.empty());
}

TEST_F(ExportControllerTest, FailedWritesAreReportedAndTheIncidentReportBeeps) {
  ExportController c(services_);
  QSignalSpy failed(&c, &ExportController::saveFailed);
  QSignalSpy saved(&c, &ExportController::saved);
  ASSERT_TRUE(c.exportIncidentReport(incident()));
  // The directory "missing" does not exist and is not created, so opening the file for writing
  // fails.
  chooser_.pending[0](path("missing/report.html").toStdString());
  ASSERT_EQ(failed.size(), 1);
  // The name stands between the isolate characters U+2068 and U+2069 and without its directory.
  // The reason after the colon comes from the system, so just the prefix is compared.
  EXPECT_TRUE(failed[0][1].toString().startsWith(QStringLiteral("Could not save \u201c\u2068report.html\u2069\u201d: ")))
      << failed[0][1].toString().toStdString();
  EXPECT_EQ(beeps_, 1);
  EXPECT_FALSE(c.busy());

  // The session exports show the line too, without a beep. A directory in
  // the way of the file is left as it was.
  QDir(dir_.path()).mkdir(QStringLiteral("taken.html"));
  SessionDetail s;
  s.summary.appLabel = "Game";
  ASSERT_TRUE(c.exportSessionReport(s));
  // No start time was set, so the name carries the epoch's day.
  EXPECT_EQ(chooser_.requests[1].suggestedName, "Korvanelle-Game-1970-01-01.html");
  chooser_.pending[1](path("taken.html").toStdString());
  // Both counts run over the whole test: a second failure is added while the beeps stay at the one
  // from the incident report.
  EXPECT_EQ(failed.size(), 2);
  EXPECT_EQ(beeps_, 1);
  EXPECT_TRUE(QFileInfo(path("taken.html")).isDir());
  EXPECT_TRUE(saved.isEmpty());
  EXPECT_TRUE(revealer_.revealed.empty());
}

TEST_F(ExportControllerTest, AnExistingFileIsReplacedWhole) {
  ExportController c(services_);
  QFile old(path("card.png"));
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  // Far longer than the four new bytes, so overwriting in place without truncating would leave a
  // tail of x and fail the comparison.
  old.write(QByteArray(10'000, 'x'));
  old.close();
  ASSERT_TRUE(c.save(ExportKind::shareCard, "Korvanelle-Game-recap.png", "\x89PNG"));
  EXPECT_EQ(chooser_.requests[0].suffix, "png");
  chooser_.pending[0](path("card.png").toStdString());
  EXPECT_EQ(read(path("card.png")), QByteArray("\x89PNG"));
  EXPECT_TRUE(revealer_.revealed.empty());  // only the incident report is revealed
}

TEST_F(ExportControllerTest, LateAndStaleAnswersAreHarmless) {
  // On the heap so that the test can delete it while a dialog is still pending.
  auto* c = new ExportController(services_);
  // A panel that listens and is closed while the dialog is open: the file
  // is still written.
  auto* panel = new QObject;
  int heard = 0;
  // With panel as the context object, Qt drops the connection when panel is deleted, so the slot
  // does not run afterwards.
  QObject::connect(c, &ExportController::saved, panel, [&heard] { ++heard; });
  ASSERT_TRUE(c->exportSessionReport(SessionDetail{}));
  delete panel;
  chooser_.pending[0](path("a.html").toStdString());
  EXPECT_TRUE(QFile::exists(path("a.html")));
  EXPECT_EQ(heard, 0);

  // An answer that comes twice counts once; a stale answer after a newer
  // export started is dropped.
  chooser_.pending[0](path("again.html").toStdString());
  // The generation still matches here, as no newer export has started; the cleared busy_ is what
  // stops the second answer.
  EXPECT_FALSE(QFile::exists(path("again.html")));
  ASSERT_TRUE(c->exportSessionReport(SessionDetail{}));
  // This callback holds generation 1 while the controller waits for 2. The answer must neither
  // write a file nor end the newer export, hence the busy check below.
  chooser_.pending[0](path("stale.html").toStdString());
  EXPECT_FALSE(QFile::exists(path("stale.html")));
  EXPECT_TRUE(c->busy());

  // The controller gone (the application quitting) before the answer.
  delete c;
  // The callback's QPointer became null with the delete, so it returns before touching any member.
  chooser_.pending[1](path("late.html").toStdString());
  EXPECT_FALSE(QFile::exists(path("late.html")));
}

}  // namespace
}  // namespace app::qt
