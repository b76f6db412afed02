/*
 * Drives a real writer thread against a recording store and checks what was stored, in what order,
 * and what was logged. Tests push writes through a Rig and then wait for a flush, a clear's reply
 * or the writer's end, so the assertions run after everything queued before has been tried. Making
 * the store refuse builds up waiting samples and rows, and accepting again shows how they go in.
 */
#include "engine/store_writer.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "engine/testing/test_fakes.h"

using namespace zr::engine;
using zr::engine::testing::FakeStore;
using zr::engine::testing::LogLines;

namespace {

struct Rig {
  std::shared_ptr<StoreQueue> queue = std::make_shared<StoreQueue>();
  std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
  std::atomic<uint32_t> in_flight{0};
  LogLines log;
  // Declared last, so it is destroyed first and its thread has joined before the counter, the
  // store and the queue go.
  std::unique_ptr<StoreWriter> writer;

  Rig() { writer = std::make_unique<StoreWriter>(queue, store, in_flight, log.sink()); }

  void samples(size_t n) {
    // Counted before the push; otherwise the writer could finish the batch first, find 0 and leave
    // the count at 1 for good.
    in_flight.fetch_add(1);
    queue->push(StoreWrite{StoreWrite::Samples{std::vector<Sample>(n)}});
  }
  void flush_and_wait() {
    std::promise<void> p;
    queue->push(StoreWrite{StoreWrite::Flush{[&] { p.set_value(); }}});
    p.get_future().wait();
  }
};

zr::incident::Incident open_incident(std::string id) {
  zr::incident::Incident inc;
  inc.id = std::move(id);
  return inc;
}

}  // namespace

TEST(StoreWriter, CarriesOutWritesInQueueOrderAndFlushFollowsThem) {
  Rig r;
  r.store->hold = true;  // nothing can finish until released
  r.samples(3);
  r.queue->push(StoreWrite{StoreWrite::Incident{open_incident("incident-1-1"), std::nullopt}});
  r.queue->push(StoreWrite{StoreWrite::PathTrace{"incident-1-1", "1,,,0\n2,,,0"}});
  std::promise<void> flushed;
  r.queue->push(StoreWrite{StoreWrite::Flush{[&] { flushed.set_value(); }}});
  auto f = flushed.get_future();
  // A timeout means the flush is still waiting behind the held samples write.
  EXPECT_EQ(f.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  r.store->release();
  f.wait();
  EXPECT_EQ(r.store->writes(),
            (std::vector<std::string>{"samples 3", "incident incident-1-1 open", "trace incident-1-1 2 hops"}));
  EXPECT_EQ(r.in_flight.load(), 0u);
}

TEST(StoreWriter, ClearBehindSamplesRemovesThemAndAnswersSuccess) {
  Rig r;
  r.samples(2);
  std::promise<zr::util::Status> result;
  r.queue->push(StoreWrite{StoreWrite::Clear{[&](zr::util::Status s) { result.set_value(std::move(s)); }}});
  EXPECT_TRUE(result.get_future().get().ok());
  EXPECT_EQ(r.store->writes(), (std::vector<std::string>{"samples 2", "clear"}));
}

TEST(StoreWriter, FailuresAreLoggedOnceAndTheWriterGoesOn) {
  Rig r;
  // No plain reason is set along with this text, so the writer falls back to "write failed". The
  // incident's exception ends in the same reason and so adds no line.
  r.store->fail_samples = "SQLite error: database is locked";
  r.samples(7);
  r.store->throw_on_incident = true;
  r.queue->push(StoreWrite{StoreWrite::Incident{open_incident("incident-2-1"), std::nullopt}});
  r.flush_and_wait();
  EXPECT_EQ(r.in_flight.load(), 0u);  // a failed batch still counts down
  // One line for the state, not one per failure.
  EXPECT_EQ(r.log.take(), (std::vector<std::string>{
                              "[zr-daemon] store write failed, history not saved (write failed): SQLite error: "
                              "database is locked",
                          }));
  EXPECT_EQ(r.writer->problem(), "write failed");
}

// A store that refuses writes is a state the status shows until a write
// succeeds; what could not be written meanwhile goes in first then, in order.
TEST(StoreWriter, RefusedWritesAreAProblemUntilOneSucceedsAndAreWrittenThen) {
  Rig r;
  r.store->refuse("SQLite error: database or disk is full", "disk full");
  r.samples(3);
  r.queue->push(StoreWrite{StoreWrite::Incident{open_incident("incident-1-1"), std::nullopt}});
  r.samples(2);
  // Same id as the open row already kept, so this one replaces it and a single row is written
  // later.
  auto closed = open_incident("incident-1-1");
  closed.end_ts = 5;
  r.queue->push(StoreWrite{StoreWrite::Incident{closed, std::nullopt}});
  r.flush_and_wait();
  EXPECT_EQ(r.writer->problem(), "disk full");
  EXPECT_TRUE(r.store->writes().empty());
  EXPECT_EQ(r.in_flight.load(), 0u);

  // Another reason is another line; the same one again is not.
  r.store->refuse("SQLite error: attempt to write a readonly database", "read-only");
  r.samples(1);
  r.samples(1);
  r.flush_and_wait();
  EXPECT_EQ(r.writer->problem(), "read-only");
  EXPECT_EQ(r.log.take(),
            (std::vector<std::string>{
                "[zr-daemon] store write failed, history not saved (disk full): SQLite error: database or disk is full",
                "[zr-daemon] store write failed, history not saved (read-only): SQLite error: attempt to write a "
                "readonly database",
            }));

  r.store->accept();
  // The failed batches of 3, 2, 1 and 1 left 7 samples waiting; these 4 make the commit of 11.
  r.samples(4);
  r.flush_and_wait();
  // The incident's newest row first, then every kept sample with the new
  // ones in one commit.
  EXPECT_EQ(r.store->writes(), (std::vector<std::string>{"incident incident-1-1 closed", "samples 11"}));
  EXPECT_EQ(r.writer->problem(), "");
  EXPECT_EQ(r.log.take(), std::vector<std::string>{"[zr-daemon] store writes again"});
}

TEST(StoreWriter, KeptSamplesAreBoundedAndAClearDropsThem) {
  Rig r;
  r.store->refuse("SQLite error: database or disk is full", "disk full");
  r.samples(StoreWriter::kMaxUnsavedSamples);
  // The first 3000 fit exactly; these bring the batch to 3010, so the oldest 10 are dropped and
  // the next write carries 3000 + 1.
  r.samples(10);
  r.flush_and_wait();
  r.store->accept();
  r.samples(1);
  r.flush_and_wait();
  EXPECT_EQ(r.store->writes(), std::vector<std::string>{"samples " + std::to_string(StoreWriter::kMaxUnsavedSamples + 1)});
  // take() also returns the earlier failure line, so only the last one is compared.
  EXPECT_EQ(r.log.take().back(), "[zr-daemon] store writes again (10 samples could not be kept)");

  // Kept samples predate a clear: after it they are gone too.
  r.store->refuse("SQLite error: database or disk is full", "disk full");
  r.samples(5);
  r.flush_and_wait();
  r.store->accept();
  r.queue->push(StoreWrite{StoreWrite::Clear{[](zr::util::Status) {}}});
  // Had the 5 kept samples outlived the clear, this commit would hold 7.
  r.samples(2);
  r.flush_and_wait();
  const auto w = r.store->writes();
  EXPECT_EQ(std::vector<std::string>(w.end() - 2, w.end()), (std::vector<std::string>{"clear", "samples 2"}));
  EXPECT_EQ(r.writer->problem(), "");

  // Still refused at exit: what never reached the store is named.
  r.store->refuse("SQLite error: database or disk is full", "disk full");
  r.samples(7);
  r.queue->push(StoreWrite{StoreWrite::Incident{open_incident("incident-3-1"), std::nullopt}});
  r.flush_and_wait();
  // Empties the log, so what follows is the exit line alone.
  r.log.take();
  // The drop count went back to 0 when writes recovered, so the exit line says 7 samples and not
  // 17.
  r.writer.reset();
  EXPECT_EQ(r.log.take(), std::vector<std::string>{"[zr-daemon] history not saved at exit: 7 samples, 1 incident rows"});
}

TEST(StoreWriter, CloseDrainsTheQueueAndRefusesLaterWrites) {
  Rig r;
  r.store->hold = true;
  for (int i = 0; i < 5; ++i) r.samples(1);
  // Released from another thread because the reset below blocks until all five writes are done.
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    r.store->release();
  });
  r.writer.reset();  // closes, finishes the five, joins
  releaser.join();
  EXPECT_EQ(r.store->writes().size(), 5u);
  EXPECT_FALSE(r.queue->push(StoreWrite{StoreWrite::Flush{}}));
}

TEST(StoreWriter, ManyProducersOneWriter) {
  Rig r;
  constexpr int kThreads = 4, kEach = 200;
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) r.samples(1);
    });
  }
  // A flush covers only what was queued before it, so every producer must be done pushing first.
  for (auto& p : producers) p.join();
  r.flush_and_wait();
  // Nothing fails here, so no batches merge and 4 x 200 pushes give 800 separate writes.
  EXPECT_EQ(r.store->writes().size(), static_cast<size_t>(kThreads * kEach));
  EXPECT_EQ(r.in_flight.load(), 0u);
}
