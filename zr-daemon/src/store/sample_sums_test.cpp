#include "store/sample_sums.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/retention.h"
#include "store/store.h"
#include "store/testing/test_support.h"
#include "store/writer.h"

namespace zr::store {
namespace {

using testing::query_int;
using testing::query_texts;

constexpr int64_t kHour = 3'600'000;

korvanelle::v1::NetworkContext network(const std::string& name,
                                       korvanelle::v1::InterfaceKind kind) {
  korvanelle::v1::NetworkContext n;
  n.set_kind(kind);
  n.set_name(name);
  return n;
}

// Every row of the sums, by chunk and by hour, in a fixed order, as text.
std::string sums_text(Db& db) {
  std::string out;
  for (const char* table : {"sample_sums", "sample_hour_sums"}) {
    const std::string at = std::string(table) == "sample_sums" ? "chunk" : "hour";
    out +=
        query_texts(
            db,
            "SELECT " + at +
                " || '|' || source || '|' || quote(net_name) || '|' || "
                "quote(net_kind) || '|' || samples || '|' || first_ts || '|' || last_ts || '|' || "
                "weight_ms || '|' || replied_ms || '|' || quote(latency) || '|' || "
                "quote(jitter) || '|' || quote(loss) FROM " +
                table + " ORDER BY " + at + ", source, net_name, net_kind") +
        "\n";
  }
  return out;
}

// The sums as they are, beside the sums made afresh from the rows.
void expect_sums_of_the_rows(Store& s) {
  const std::string kept = sums_text(s.db());
  ASSERT_TRUE(s.db().exec("DELETE FROM sample_sums; DELETE FROM sample_hour_sums;").ok());
  ASSERT_TRUE(prepare_sample_sums(s.db()).ok());
  EXPECT_EQ(kept, sums_text(s.db()));
}

std::vector<model::Measurement> stretch(int64_t from, int64_t to, int64_t step, float loss = 0.0f) {
  std::vector<model::Measurement> out;
  for (int64_t t = from; t < to; t += step) {
    const bool lost = loss >= 100.0f;
    out.push_back({static_cast<uint64_t>(t), lost ? 0.0f : 20.0f + static_cast<float>(t / step % 7),
                   lost ? 0.0f : 2.0f, loss});
  }
  return out;
}

// The sums are kept by every write of samples as if they were made afresh
// from the rows: batches in time order on changing networks, a pause, an
// outage sampled faster, a batch written before the clock was set back,
// the sweep folding and deleting, clearing the history.
TEST(SampleSums, EveryWriteKeepsThemTheSumsOfTheRows) {
  auto opened = Store::open(":memory:");
  ASSERT_TRUE(opened.ok());
  Store& s = *opened;
  const auto home = network("Home", korvanelle::v1::INTERFACE_KIND_WIFI);
  const auto office = network("Office", korvanelle::v1::INTERFACE_KIND_ETHERNET);
  const int64_t t0 = 30 * kHour + 3'456;
  struct Step {
    const char* what;
    std::vector<model::Measurement> samples;
    const korvanelle::v1::NetworkContext* network;
  };
  const Step steps[] = {
      {"the first batch", stretch(t0, t0 + 1'000, 200), &home},
      {"the next one", stretch(t0 + 1'000, t0 + 2'000, 200), &home},
      {"an outage sampled faster, across a chunk", stretch(t0 + 2'000, t0 + 14'050, 100, 100.0f),
       &home},
      {"another network", stretch(t0 + 14'200, t0 + 30'000, 200), &office},
      {"no network", stretch(t0 + 30'000, t0 + 31'000, 200), nullptr},
      {"after a pause", stretch(t0 + 600'000, t0 + 601'000, 200), &home},
      {"before the clock was set back, an hour ahead", stretch(t0 + kHour, t0 + kHour + 1'000, 200),
       &home},
      {"after it, back among the first samples", stretch(t0 + 1'100, t0 + 1'900, 50, 50.0f),
       &office},
      {"right before the pause ended", stretch(t0 + 599'950, t0 + 600'000, 10), nullptr},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    ASSERT_TRUE(testing::store_samples(s, step.samples, step.network));
    expect_sums_of_the_rows(s);
  }
  // A minute row left by an earlier sweep, and a sweep a day later that
  // folds the first samples into minutes and deletes that minute row.
  ASSERT_TRUE(s.db()
                  .exec("INSERT INTO measurements_1m VALUES (" +
                        std::to_string(t0 / 60'000 * 60'000 - 3'600'000) + ", 30, 3, 1)")
                  .ok());
  ASSERT_TRUE(resum_chunks(s.db(), chunk_of(t0 - 3'600'000), chunk_of(t0)).ok());
  expect_sums_of_the_rows(s);
  ASSERT_TRUE(
      sweep_retention(s, static_cast<uint64_t>(t0 - 2 * 60'000), 24 * kHour + 20 * 60'000).ok());
  EXPECT_GT(query_int(s.db(), "SELECT COUNT(*) FROM measurements_1m"), 0);
  EXPECT_GT(query_int(s.db(), "SELECT COUNT(*) FROM measurements"), 0);
  expect_sums_of_the_rows(s);

  ASSERT_TRUE(clear_history(s).ok());
  EXPECT_EQ(
      query_int(
          s.db(),
          "SELECT (SELECT COUNT(*) FROM sample_sums) + (SELECT COUNT(*) FROM sample_hour_sums)"),
      0);
}

// A database an earlier version of the service wrote (no sums), or wrote to
// since this one summed it, is summed when the store opens; one that agrees
// is left as it is.
TEST(SampleSums, OpeningSumsWhatAnEarlierVersionWrote) {
  testing::TempDir dir;
  const std::string path = dir.file("zr.sqlite");
  const std::string insert =
      "INSERT INTO measurements (ts, latency_ms, jitter_ms, loss_pct) VALUES ";
  {
    auto s = Store::open(path);
    ASSERT_TRUE(s.ok());
    ASSERT_TRUE(testing::store_samples(*s, stretch(10 * kHour, 10 * kHour + 5'000, 200)));
    // The earlier version knows no sums table.
    ASSERT_TRUE(s->db()
                    .exec("DROP TABLE sample_sums; DROP TABLE sample_hour_sums; " + insert + "(" +
                          std::to_string(10 * kHour + 5'000) + ", 40, 2, 0)")
                    .ok());
  }
  std::string summed;
  {
    auto s = Store::open(path);
    ASSERT_TRUE(s.ok()) << s.error().text();
    EXPECT_EQ(query_int(s->db(), "SELECT SUM(samples) FROM sample_sums"), 26);
    summed = sums_text(s->db());
    expect_sums_of_the_rows(*s);
    // The earlier version again: a sample, a sweep that deleted the first.
    ASSERT_TRUE(s->db()
                    .exec(insert + "(" + std::to_string(10 * kHour + 5'200) + ", 41, 2, 0); " +
                          "DELETE FROM measurements WHERE ts = " + std::to_string(10 * kHour))
                    .ok());
  }
  {
    auto s = Store::open(path);
    ASSERT_TRUE(s.ok()) << s.error().text();
    EXPECT_EQ(query_int(s->db(), "SELECT SUM(samples) FROM sample_sums"), 26);
    EXPECT_NE(sums_text(s->db()), summed);
    summed = sums_text(s->db());
    expect_sums_of_the_rows(*s);
  }
  auto s = Store::open(path);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(sums_text(s->db()), summed);
}

}  // namespace
}  // namespace zr::store
