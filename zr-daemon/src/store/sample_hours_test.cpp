#include "store/sample_hours.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace zr::store {
namespace {

constexpr int64_t kHour = SampleVersions::kHourMs;

// `n` samples of the hour starting at `hour`, from `from` on, evenly apart.
std::vector<model::Measurement> hour_samples(int64_t hour, int64_t from, size_t n) {
  std::vector<model::Measurement> out;
  const auto step = n == 0 ? 0 : static_cast<uint64_t>(hour + kHour - from) / n;
  for (size_t i = 0; i < n; ++i) {
    const auto ts = static_cast<uint64_t>(from) + i * step;
    out.push_back({ts, static_cast<float>(i % 50) + 0.5f, 1.25f, i % 7 == 0 ? 5.0f : 0.0f});
  }
  return out;
}

// The span from `from` to the end of the hour starting at `hour`.
SampleHours::Span to_end(int64_t hour, int64_t from) { return {from, hour + kHour - 1}; }

void keep(SampleHours& kept, int64_t hour, SampleHours::Span span, SampleVersions::Stamp stamp,
          const std::vector<model::Measurement>& samples) {
  kept.keep(hour, span, stamp, samples.data(), samples.data() + samples.size());
}
void keep(SampleHours& kept, int64_t hour, int64_t from, SampleVersions::Stamp stamp,
          const std::vector<model::Measurement>& samples) {
  keep(kept, hour, to_end(hour, from), stamp, samples);
}

std::vector<model::Measurement> found(SampleHours& kept, int64_t hour, SampleHours::Span span,
                                      SampleVersions::Stamp stamp) {
  std::vector<model::Measurement> out;
  if (const auto* h = kept.find(hour, span, stamp)) h->for_each([&](const model::Measurement& m) { out.push_back(m); });
  return out;
}
std::vector<model::Measurement> found(SampleHours& kept, int64_t hour, int64_t from, SampleVersions::Stamp stamp) {
  return found(kept, hour, to_end(hour, from), stamp);
}

bool same(const std::vector<model::Measurement>& a, const std::vector<model::Measurement>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].ts != b[i].ts || a[i].latency_ms != b[i].latency_ms || a[i].jitter_ms != b[i].jitter_ms ||
        a[i].loss_pct != b[i].loss_pct)
      return false;
  }
  return true;
}

// An hour serves only a read of the same span under the same stamp;
// anything else forgets it.
TEST(SampleHours, AnHourServesOnlyTheSpanAndStampItWasKeptFor) {
  SampleHours kept;
  const SampleVersions::Stamp stamp{1, 7};
  const int64_t hour = 5 * kHour;
  const auto samples = hour_samples(hour, hour + 1'000, 500);
  kept.begin_request();
  keep(kept, hour, hour + 1'000, stamp, samples);
  EXPECT_TRUE(same(found(kept, hour, hour + 1'000, stamp), samples));
  EXPECT_EQ(kept.find(hour + kHour, to_end(hour + kHour, hour + kHour), stamp), nullptr);

  struct Case {
    const char* what;
    SampleHours::Span span;
    SampleVersions::Stamp stamp;
  };
  const Case misses[] = {
      {"another first time", to_end(hour, hour), stamp},
      {"an earlier last time", {hour + 1'000, hour + kHour - 2}, stamp},
      {"the hour changed", to_end(hour, hour + 1'000), {1, 8}},
      {"everything changed", to_end(hour, hour + 1'000), {2, 7}},
  };
  for (const auto& c : misses) {
    SCOPED_TRACE(c.what);
    keep(kept, hour, hour + 1'000, stamp, samples);
    EXPECT_EQ(kept.find(hour, c.span, c.stamp), nullptr);
    EXPECT_EQ(kept.kept_hours(), 0u);
    EXPECT_EQ(kept.bytes(), 0u);
  }

  // A list with a time outside its hour or its span is not kept.
  for (int64_t ts : {hour + kHour, hour + 999}) {
    auto stray = samples;
    stray.back().ts = static_cast<uint64_t>(ts);
    keep(kept, hour, hour + 1'000, stamp, stray);
    EXPECT_EQ(kept.kept_hours(), 0u);
    EXPECT_EQ(kept.bytes(), 0u);
  }
  auto head = samples;
  head.resize(200);
  const SampleHours::Span ended{hour + 1'000, static_cast<int64_t>(head.back().ts) - 1};
  keep(kept, hour, ended, stamp, head);
  EXPECT_EQ(kept.kept_hours(), 0u);

  // A span that ends before the hour does serves the same span.
  keep(kept, hour, {ended.from, ended.until + 1}, stamp, head);
  EXPECT_TRUE(same(found(kept, hour, {ended.from, ended.until + 1}, stamp), head));

  // An hour without samples is kept as such.
  keep(kept, hour, hour, stamp, {});
  ASSERT_NE(kept.find(hour, to_end(hour, hour), stamp), nullptr);
  EXPECT_TRUE(found(kept, hour, hour, stamp).empty());
}

// The hour a growing span ends in is kept up to its latest sample, where
// the versions mark it, and serves a later read from the same first time
// while the hour took only appends after it; the read's new samples join
// it. Any other change, another first time or a read ending before the
// kept samples forgets it.
TEST(SampleHours, AGrowingHourServesLaterReadsWhileOnlyAppendedTo) {
  const int64_t hour = 5 * kHour, from = hour + 1'000;
  SampleVersions versions;
  std::vector<model::Measurement> stored;
  auto insert = [&](int64_t ts) {
    versions.inserted_at(ts);
    stored.push_back({static_cast<uint64_t>(ts), static_cast<float>(ts % 97) + 0.5f, 1.25f, 0.0f});
  };
  for (int64_t t = hour + 500; t < hour + 600'000; t += 500) insert(t);
  auto since = [&](int64_t after) {
    std::vector<model::Measurement> out;
    for (const auto& m : stored) {
      if (static_cast<int64_t>(m.ts) > after && static_cast<int64_t>(m.ts) >= from) out.push_back(m);
    }
    return out;
  };
  auto all_of = [&](const SampleHours::Hour* h) {
    std::vector<model::Measurement> out;
    if (h != nullptr) h->for_each([&](const model::Measurement& m) { out.push_back(m); });
    return out;
  };

  SampleHours kept;
  kept.begin_request();
  const auto first = since(-1);
  kept.keep_growing(hour, from, versions, first.data(), first.data() + first.size());
  ASSERT_EQ(kept.kept_hours(), 1u);
  EXPECT_EQ(kept.find_growing(hour, from, hour + 599'499, versions), nullptr) << "ends before the kept samples";

  kept.keep_growing(hour, from, versions, first.data(), first.data() + first.size());
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    for (int i = 0; i < 40; ++i) insert(static_cast<int64_t>(stored.back().ts) + 200);
    const int64_t to = static_cast<int64_t>(stored.back().ts) + 150;
    kept.begin_request();
    const SampleHours::Hour* h = kept.find_growing(hour, from, to, versions);
    ASSERT_NE(h, nullptr);
    const auto added = since(SampleHours::growing_until(*h));
    EXPECT_EQ(added.size(), 40u);
    ASSERT_TRUE(kept.grow(hour, versions, added.data(), added.data() + added.size()));
    EXPECT_TRUE(same(all_of(h), since(-1)));
  }
  EXPECT_EQ(kept.find(hour, {from, static_cast<int64_t>(stored.back().ts)}, versions.stamp(hour)), nullptr)
      << "a growing hour serves only growing reads";

  struct Case {
    const char* what;
    std::function<void()> change;
    int64_t from;
  };
  const Case misses[] = {
      {"a late sample", [&] { versions.inserted_at(hour + 300'250); }, from},
      {"a sample at the latest time again", [&] { versions.inserted_at(static_cast<int64_t>(stored.back().ts)); }, from},
      {"a deleted sample", [&] { versions.changed_at(hour + 2'000); }, from},
      {"everything changed", [&] { versions.everything_changed(); }, from},
      {"another first time", [] {}, from + 1},
  };
  for (const auto& c : misses) {
    SCOPED_TRACE(c.what);
    const auto all = since(-1);
    kept.keep_growing(hour, from, versions, all.data(), all.data() + all.size());
    ASSERT_EQ(kept.kept_hours(), 1u);
    c.change();
    for (int i = 0; i < 3; ++i) insert(static_cast<int64_t>(stored.back().ts) + 200);
    EXPECT_EQ(kept.find_growing(hour, c.from, static_cast<int64_t>(stored.back().ts), versions), nullptr);
    EXPECT_EQ(kept.kept_hours(), 0u);
    EXPECT_EQ(kept.bytes(), 0u);
  }

  // Without a mark at the last sample (one later was stored), nothing is kept.
  auto head = since(-1);
  head.pop_back();
  kept.keep_growing(hour, from, versions, head.data(), head.data() + head.size());
  EXPECT_EQ(kept.kept_hours(), 0u);
}

// Room is made from the hours the current request did not use; what still
// does not fit is not kept, and the bound always holds.
TEST(SampleHours, StaysWithinItsBound) {
  SampleHours kept;
  const SampleVersions::Stamp stamp{1, 0};
  const size_t per_hour = SampleHours::kMaxBytes / 16 / 3;  // three take a little more than it holds
  std::vector<std::vector<model::Measurement>> hours;
  for (int h = 0; h < 5; ++h) hours.push_back(hour_samples(h * kHour, h * kHour, per_hour));

  kept.begin_request();
  for (int h = 0; h < 3; ++h) keep(kept, h * kHour, h * kHour, stamp, hours[static_cast<size_t>(h)]);
  EXPECT_EQ(kept.kept_hours(), 2u);  // the third did not fit beside the two of this request
  EXPECT_LE(kept.bytes(), SampleHours::kMaxBytes);

  // The next request uses hour 1 and keeps hours 3 and 4: hour 0 makes room
  // for the first, nothing is left for the second.
  kept.begin_request();
  ASSERT_NE(kept.find(kHour, to_end(kHour, kHour), stamp), nullptr);
  keep(kept, 3 * kHour, 3 * kHour, stamp, hours[3]);
  keep(kept, 4 * kHour, 4 * kHour, stamp, hours[4]);
  EXPECT_EQ(kept.kept_hours(), 2u);
  EXPECT_EQ(kept.find(0, to_end(0, 0), stamp), nullptr);
  EXPECT_TRUE(same(found(kept, kHour, kHour, stamp), hours[1]));
  EXPECT_TRUE(same(found(kept, 3 * kHour, 3 * kHour, stamp), hours[3]));
  EXPECT_EQ(kept.find(4 * kHour, to_end(4 * kHour, 4 * kHour), stamp), nullptr);
  EXPECT_LE(kept.bytes(), SampleHours::kMaxBytes);

  // An hour larger than the bound is never kept.
  kept.begin_request();
  keep(kept, 9 * kHour, 9 * kHour, stamp, hour_samples(9 * kHour, 9 * kHour, SampleHours::kMaxBytes / 16 + 1));
  EXPECT_EQ(kept.find(9 * kHour, to_end(9 * kHour, 9 * kHour), stamp), nullptr);
  EXPECT_LE(kept.bytes(), SampleHours::kMaxBytes);
}

}  // namespace
}  // namespace zr::store
