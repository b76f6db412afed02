#include "store/engine_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cerrno>

#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "engine/store_queue.h"
#include "engine/store_writer.h"
#include "log_capture.h"
#include "store/testing/test_support.h"

namespace zr::store {
namespace {

using testing::query_int;

std::shared_ptr<SharedStore> shared_memory_store() {
  auto s = Store::open(":memory:");
  EXPECT_TRUE(s.ok());
  return std::make_shared<SharedStore>(std::move(s).value());
}

int64_t count(SharedStore& shared, const std::string& sql) {
  return shared.with([&](Store& s) { return query_int(s.db(), sql); });
}

// The real writer thread against the real store: writes land in queue
// order, a flush is answered only after the batch before it is stored, and
// a failure reaches the writer's log as the store's error text.
TEST(EngineStore, StoreWriterCarriesOutWritesInOrderAgainstSqlite) {
  auto shared = shared_memory_store();
  auto queue = std::make_shared<engine::StoreQueue>();
  std::atomic<uint32_t> in_flight{2};
  testlog::LogCapture log;
  auto writer = std::make_unique<engine::StoreWriter>(queue, std::make_shared<EngineStore>(shared), in_flight,
                                                      log.sink());

  incident::Incident inc;
  inc.id = "incident-1000-1";
  inc.start_ts = 1000;
  inc.verdict = "v";
  korvanelle::v1::NetworkContext ctx;
  ctx.set_kind(korvanelle::v1::INTERFACE_KIND_ETHERNET);
  ctx.set_name("Office");

  engine::StoreWrite::Samples batch;
  auto shared_ctx = std::make_shared<const korvanelle::v1::NetworkContext>(ctx);
  for (uint64_t t = 1000; t < 2000; t += 200) batch.samples.push_back({{t, 10, 1, 0}, shared_ctx});
  queue->push({engine::StoreWrite::Incident{inc, ctx}});
  queue->push({std::move(batch)});
  queue->push({engine::StoreWrite::PathTrace{inc.id, "1,192.0.2.1,1.0,1"}});
  std::promise<void> flushed;
  queue->push({engine::StoreWrite::Flush{[&] { flushed.set_value(); }}});
  flushed.get_future().wait();
  EXPECT_EQ(count(*shared, "SELECT COUNT(*) FROM measurements WHERE net_kind = 2 AND net_name = 'Office'"), 5);
  EXPECT_EQ(count(*shared, "SELECT COUNT(*) FROM incidents WHERE net_name = 'Office' AND path_trace IS NOT NULL"), 1);

  // From here on a batch cannot be stored: its table is gone.
  shared->with([](Store& s) { return s.db().exec("ALTER TABLE measurements RENAME TO gone"); });
  engine::StoreWrite::Samples lost;
  lost.samples.push_back({{3000, 1, 1, 0}, nullptr});
  queue->push({std::move(lost)});
  std::promise<util::Status> cleared;
  queue->push({engine::StoreWrite::Clear{[&](util::Status st) { cleared.set_value(st); }}});
  util::Status clear_result = cleared.get_future().get();
  writer.reset();

  EXPECT_FALSE(clear_result.ok());  // the clear hits the missing table too, and keeps the incident
  EXPECT_EQ(clear_result.error(), "SQLite error: no such table: measurements");
  EXPECT_EQ(count(*shared, "SELECT COUNT(*) FROM incidents"), 1);
  EXPECT_EQ(in_flight.load(), 0u);
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "[zr-daemon] store write failed, history not saved (write failed): SQLite error: no such "
                      "table: measurements");
  EXPECT_EQ(lines[1], "[zr-daemon] history not saved at exit: 1 samples, 0 incident rows");
}

// A full disk and a database that turned read-only, as SQLite itself
// reports them (a page limit and query_only give the same codes as the file
// system would): the writer names the reason, keeps what it could not
// write, writes it once the store accepts writes again, and what was
// committed before stays.
TEST(EngineStore, FullOrReadOnlyStoreIsNamedAndLosesNothingCommitted) {
  auto shared = shared_memory_store();
  auto queue = std::make_shared<engine::StoreQueue>();
  std::atomic<uint32_t> in_flight{0};
  testlog::LogCapture log;
  auto writer = std::make_unique<engine::StoreWriter>(queue, std::make_shared<EngineStore>(shared), in_flight,
                                                      log.sink());
  uint64_t ts = 1000;
  auto batch = [&](int n) {
    engine::StoreWrite::Samples b;
    for (int i = 0; i < n; ++i, ts += 200) b.samples.push_back({{ts, 10, 1, 0}, nullptr});
    in_flight.fetch_add(1);
    queue->push({std::move(b)});
  };
  auto flush = [&] {
    std::promise<void> done;
    queue->push({engine::StoreWrite::Flush{[&] { done.set_value(); }}});
    done.get_future().wait();
  };
  auto pragma = [&](const std::string& sql) {
    ASSERT_TRUE(shared->with([&](Store& s) { return s.db().exec(sql); }).ok()) << sql;
  };

  batch(50);
  flush();
  ASSERT_EQ(count(*shared, "SELECT COUNT(*) FROM measurements"), 50);

  const struct {
    const char* refuse;
    const char* accept;
    const char* reason;
  } cases[] = {
      // No page may be added: what an out-of-space file system gives.
      {"PRAGMA max_page_count = 1", "PRAGMA max_page_count = 1073741823", "disk full"},
      {"PRAGMA query_only = 1", "PRAGMA query_only = 0", "read-only"},
  };
  int64_t expected = 50;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    pragma(c.refuse);
    // Many rows, so that a page limit is surely crossed.
    batch(2000);
    batch(300);
    flush();
    EXPECT_EQ(writer->problem(), c.reason);
    EXPECT_EQ(count(*shared, "SELECT COUNT(*) FROM measurements"), expected);  // nothing committed lost
    pragma(c.accept);
    batch(1);
    flush();
    expected += 2301;
    EXPECT_EQ(count(*shared, "SELECT COUNT(*) FROM measurements"), expected);
    EXPECT_EQ(writer->problem(), "");
  }
  writer.reset();
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].rfind("[zr-daemon] store write failed, history not saved (disk full): SQLite error: ", 0), 0u)
      << lines[0];
  EXPECT_EQ(lines[1], "[zr-daemon] store writes again");
  EXPECT_EQ(lines[2].rfind("[zr-daemon] store write failed, history not saved (read-only): SQLite error: ", 0), 0u)
      << lines[2];
  EXPECT_EQ(lines[3], "[zr-daemon] store writes again");
}

TEST(EngineStore, PlainReasons) {
  const struct {
    int code;
    int sys_errno;
    const char* reason;
  } cases[] = {
      {SQLITE_FULL, 0, "disk full"},
      {SQLITE_IOERR_WRITE, ENOSPC, "disk full"},
      {SQLITE_READONLY, 0, "read-only"},
      {SQLITE_READONLY_DBMOVED, 0, "read-only"},
      {SQLITE_IOERR_WRITE, EROFS, "read-only"},
      {SQLITE_CANTOPEN, EACCES, "no permission"},
      {SQLITE_IOERR_FSYNC, EIO, "disk error"},
      {SQLITE_BUSY, 0, "database busy"},
      {SQLITE_CORRUPT, 0, "database damaged"},
      {SQLITE_NOTADB, 0, "database damaged"},
      // An errno left over from an earlier call does not colour another code.
      {SQLITE_CONSTRAINT, ENOSPC, "write failed"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StoreError::sqlite(c.code, "m", c.sys_errno).plain_reason(), c.reason) << c.code << " " << c.sys_errno;
  }
  EXPECT_EQ(StoreError::other("job failed").plain_reason(), "write failed");
}

}  // namespace
}  // namespace zr::store
