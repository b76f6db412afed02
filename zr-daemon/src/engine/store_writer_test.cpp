#include "engine/store_writer.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "engine/test_fakes.h"

using namespace zr::engine;
using zr::engine::testing::FakeStore;
using zr::engine::testing::LogLines;

namespace {

struct Rig {
  std::shared_ptr<StoreQueue> queue = std::make_shared<StoreQueue>();
  std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
  std::atomic<uint32_t> in_flight{0};
  LogLines log;
  std::unique_ptr<StoreWriter> writer;

  Rig() { writer = std::make_unique<StoreWriter>(queue, store, in_flight, log.sink()); }

  void samples(size_t n) {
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
  r.store->fail_samples = "SQLite error: database is locked";
  r.samples(7);
  r.store->throw_on_incident = true;
  r.queue->push(StoreWrite{StoreWrite::Incident{open_incident("incident-2-1"), std::nullopt}});
  r.flush_and_wait();
  EXPECT_EQ(r.in_flight.load(), 0u);  // a failed batch still counts down
  EXPECT_EQ(r.log.take(), (std::vector<std::string>{
                              "[zr-daemon] store batch error (7 samples lost): SQLite error: database is locked",
                              "[zr-daemon] store incident task error: worker panicked",
                          }));
}

TEST(StoreWriter, CloseDrainsTheQueueAndRefusesLaterWrites) {
  Rig r;
  r.store->hold = true;
  for (int i = 0; i < 5; ++i) r.samples(1);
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
  for (auto& p : producers) p.join();
  r.flush_and_wait();
  EXPECT_EQ(r.store->writes().size(), static_cast<size_t>(kThreads * kEach));
  EXPECT_EQ(r.in_flight.load(), 0u);
}
