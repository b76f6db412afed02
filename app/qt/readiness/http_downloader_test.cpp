/*
 * Exercises the downloader over real loopback connections, with a local server whose mode decides
 * how an answer goes wrong. Except in the cancel test, runs go through download(), which spins the
 * event loop until the callback has come. A failed download has no error of its own: it shows as
 * exactly one call with 0 bytes.
 */
#include "qt/readiness/http_downloader.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>

#include "qt/link/qt_test_support.h"
#include "qt/readiness/down_server.h"

namespace app::qt {
namespace {

using namespace std::chrono_literals;
using testing::DownServer;
using app::qt::testing::ensureApp;
using app::qt::testing::spinUntil;

// Generous: the suite must pass on a loaded two-core machine.
constexpr int kDeadlineMs = 30'000;

struct Outcome {
  std::optional<uint64_t> bytes;
  int calls = 0;
};

Outcome download(HttpDownloader& d) {
  Outcome run;
  d.start([&run](uint64_t bytes) {
    run.bytes = bytes;
    ++run.calls;
  });
  // If the deadline passes first, calls stays 0 and the caller's check for exactly 1 fails.
  spinUntil([&] { return run.calls > 0; }, kDeadlineMs);
  return run;
}

class HttpDownloaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureApp();
    ASSERT_TRUE(server.listen());
  }
  DownServer server;
};

TEST_F(HttpDownloaderTest, ThreeRequestsOnThreeConnectionsWithFreshIds) {
  HttpDownloader d(server.base());
  Outcome run = download(d);
  ASSERT_EQ(run.calls, 1);
  // Three bodies of 8,000,000 bytes each.
  EXPECT_EQ(run.bytes, 24'000'000u);
  ASSERT_EQ(server.requests().size(), 3);
  const QRegularExpression form(
      "^/__down\\?bytes=8000000&cache=([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-"
      "[0-9a-f]{12})$");
  // A set drops repeats, so a size of 3 proves that the ids differ.
  QSet<QString> ids;
  for (const QString& r : server.requests()) {
    auto m = form.match(r);
    ASSERT_TRUE(m.hasMatch()) << r.toStdString();
    ids.insert(m.captured(1));
  }
  EXPECT_EQ(ids.size(), 3);
  EXPECT_EQ(server.connections(), 3);

  // A second start asks with new ids again.
  Outcome again = download(d);
  EXPECT_EQ(again.bytes, 24'000'000u);
  // The server keeps adding to its list: entries 0 to 2 are the first run's, 3 to 5 the second's.
  for (int i = 3; i < 6; ++i) {
    EXPECT_FALSE(ids.contains(form.match(server.requests()[i]).captured(1)));
  }
}

TEST_F(HttpDownloaderTest, OnlyWhole2xxBodiesCount) {
  struct Row {
    const char* name;
    DownServer::Mode mode;
  };
  const Row rows[] = {
      {"500", DownServer::Mode::serverError},
      {"404 with a body", DownServer::Mode::notFound},
      {"reset mid-body", DownServer::Mode::resetMidBody},
  };
  for (const auto& r : rows) {
    server.setMode(r.mode);
    // A new downloader for each row, so no connection carries over from the previous mode.
    HttpDownloader d(server.base());
    Outcome run = download(d);
    ASSERT_EQ(run.calls, 1) << r.name;
    EXPECT_EQ(run.bytes, 0u) << r.name;
  }
  // The server did send bodies of more than a megabyte: they were refused,
  // not missing.
  EXPECT_GT(server.bytesSent(), 3 * 8'000'000u);
}

TEST_F(HttpDownloaderTest, NothingListeningCountsZero) {
  // Borrows a free port from the system and closes it again, so that a connection to it is
  // expected to be refused.
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
  const QString base = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
  probe.close();
  HttpDownloader d(base);
  Outcome run = download(d);
  ASSERT_EQ(run.calls, 1);
  EXPECT_EQ(run.bytes, 0u);
}

TEST_F(HttpDownloaderTest, AnAddressThatCannotBeFormedCountsZero) {
  // No request is expected to come of this base. Each transfer is then over at once, and the zero
  // timer in start() delivers the total.
  HttpDownloader d("not a url");
  Outcome run = download(d);
  ASSERT_EQ(run.calls, 1);
  EXPECT_EQ(run.bytes, 0u);
}

TEST_F(HttpDownloaderTest, AStalledServerEndsByTheTransferTimeout) {
  server.setMode(DownServer::Mode::stall);
  HttpDownloader d(server.base(), 300ms);
  Outcome run = download(d);
  ASSERT_EQ(run.calls, 1);
  EXPECT_EQ(run.bytes, 0u);
  // All the requests arrived, so the zero comes from the time-out and not from a failed
  // connection.
  EXPECT_EQ(server.requests().size(), 3);
}

TEST_F(HttpDownloaderTest, CancelledDownloadsNeverAnswer) {
  server.setMode(DownServer::Mode::stall);
  HttpDownloader d(server.base(), 200ms);
  int calls = 0;
  d.start([&](uint64_t) { ++calls; });
  // Waits for the requests to arrive, so that cancel() meets transfers which are really under way.
  spinUntil([&] { return server.requests().size() == 3; }, kDeadlineMs);
  d.cancel();
  app::qt::testing::spinFor(600);  // past the time-out
  // Had the replies stayed connected, aborting them or their time-out would have delivered a total
  // of 0 and made this 1.
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace app::qt
