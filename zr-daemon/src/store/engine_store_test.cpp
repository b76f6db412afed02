#include "store/engine_store.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "engine/store_queue.h"
#include "engine/store_writer.h"
#include "store/test_support.h"
#include "log_capture.h"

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
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("[zr-daemon] store batch error (1 samples lost): SQLite error: no such table: measurements",
                           0),
            0u)
      << lines[0];
}

}  // namespace
}  // namespace zr::store
