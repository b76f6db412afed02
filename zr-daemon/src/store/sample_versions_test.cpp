#include "store/sample_versions.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "store/retention.h"
#include "store/store.h"
#include "store/writer.h"

namespace zr::store {
namespace {

constexpr int64_t kHour = SampleVersions::kHourMs;

Store memory_store() {
  auto s = Store::open(":memory:");
  EXPECT_TRUE(s.ok());
  return std::move(s).value();
}

void run(Store& s, const std::string& sql) { ASSERT_TRUE(s.db().exec(sql).ok()) << sql; }

// Hours 0..5 each hold a raw sample at half past and a minute row at a
// quarter past.
void seed(Store& s) {
  for (int64_t h = 0; h < 6; ++h) {
    run(s, "INSERT INTO measurements (ts, latency_ms, jitter_ms, loss_pct) VALUES (" +
               std::to_string(h * kHour + kHour / 2) + ", 1, 1, 0)");
    run(s, "INSERT INTO measurements_1m (ts, latency_ms, jitter_ms, loss_pct) VALUES (" +
               std::to_string(h * kHour + kHour / 4) + ", 1, 1, 0)");
  }
}

std::vector<SampleVersions::Stamp> stamps(const Store& s) {
  std::vector<SampleVersions::Stamp> out;
  for (int64_t h = 0; h < 6; ++h) out.push_back(s.sample_versions().stamp(h * kHour));
  return out;
}

// Which of hours 0..5 changed between two sets of stamps; "all" when the
// all-hours version moved.
std::string changed(const std::vector<SampleVersions::Stamp>& before, const std::vector<SampleVersions::Stamp>& after) {
  if (before[0].all != after[0].all) return "all";
  std::string out;
  for (size_t h = 0; h < before.size(); ++h) {
    if (!(before[h] == after[h])) out += std::to_string(h);
  }
  return out;
}

// A write changes the hours of the rows it touches, and only those; what
// the hook cannot place changes everything.
TEST(SampleVersions, EachWriteChangesTheHoursOfItsRows) {
  const std::string h2 = std::to_string(2 * kHour + 1'000), h4 = std::to_string(4 * kHour);
  struct Case {
    const char* what;
    std::string sql;
    std::string want;
  } cases[] = {
      {"raw insert", "INSERT INTO measurements (ts, latency_ms, jitter_ms, loss_pct) VALUES (" + h2 + ", 1, 1, 0)",
       "2"},
      {"raw delete", "DELETE FROM measurements WHERE ts >= " + h4, "45"},
      {"minute insert", "INSERT INTO measurements_1m (ts, latency_ms, jitter_ms, loss_pct) VALUES (" + h2 + ", 1, 1, 0)",
       "2"},
      {"minute replaced",
       "INSERT OR REPLACE INTO measurements_1m (ts, latency_ms, jitter_ms, loss_pct) VALUES (" +
           std::to_string(3 * kHour + kHour / 4) + ", 5, 1, 0)",
       "3"},
      {"minute delete", "DELETE FROM measurements_1m WHERE ts < " + std::to_string(kHour), "0"},
      // No truncate shortcut with a pre-update hook: each row is seen
      // (the clear sets the hook aside for that shortcut).
      {"whole raw table", "DELETE FROM measurements", "012345"},
      {"whole minute table", "DELETE FROM measurements_1m", "012345"},
      {"rolled back", "BEGIN; DELETE FROM measurements WHERE ts < " + std::to_string(kHour) + "; ROLLBACK", "0"},
      {"other table", "INSERT INTO settings (key, value) VALUES ('k', 'v')", ""},
      {"update", "UPDATE measurements SET latency_ms = 2 WHERE ts = " + std::to_string(kHour / 2), "all"},
      {"time stored as real", "INSERT INTO measurements (ts, latency_ms, jitter_ms, loss_pct) VALUES (7.5, 1, 1, 0)",
       "all"},
      {"negative time", "INSERT INTO measurements (ts, latency_ms, jitter_ms, loss_pct) VALUES (-5, 1, 1, 0)", "all"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Store s = memory_store();
    seed(s);
    const auto before = stamps(s);
    run(s, c.sql);
    EXPECT_EQ(changed(before, stamps(s)), c.want);
  }
}

// A sweep touches the hours it rolls up and deletes; the rest of the
// history keeps its stamps (and the answers kept for it).
TEST(SampleVersions, ASweepChangesOnlyTheHoursItRollsUpOrDeletes) {
  Store s = memory_store();
  seed(s);
  const auto before = stamps(s);
  // 2 h retention at hour 5 and a bit: the raw window is the whole 2 h, so
  // raw rows before 3:00 roll up and minute rows before 3:00 go.
  ASSERT_TRUE(sweep_retention(s, 2 * kHour, 5 * kHour).ok());
  EXPECT_EQ(changed(before, stamps(s)), "012");
}

TEST(SampleVersions, ClearReplacedDatabaseAndOtherWritersChangeEverything) {
  const auto dir = std::filesystem::temp_directory_path() / ("zr-versions-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "zr.sqlite").string();
  {
    auto opened = Store::open(path);
    ASSERT_TRUE(opened.ok());
    Store s = std::move(opened).value();
    seed(s);
    EXPECT_FALSE(s.samples_unchanged_elsewhere());  // the first look knows nothing yet
    EXPECT_TRUE(s.samples_unchanged_elsewhere());

    auto before = stamps(s);
    ASSERT_TRUE(clear_history(s).ok());
    EXPECT_EQ(changed(before, stamps(s)), "all");
    EXPECT_TRUE(s.samples_unchanged_elsewhere());

    seed(s);
    before = stamps(s);
    {
      auto other = Store::open(path);
      ASSERT_TRUE(other.ok());
      run(other.value(), "DELETE FROM settings WHERE key = 'none'; INSERT INTO settings (key, value) VALUES ('x', 'y')");
    }
    EXPECT_EQ(changed(before, stamps(s)), "");  // not seen until asked
    EXPECT_FALSE(s.samples_unchanged_elsewhere());
    EXPECT_EQ(changed(before, stamps(s)), "all");

    before = stamps(s);
    ASSERT_TRUE(s.replace_damaged().ok());
    EXPECT_EQ(changed(before, stamps(s)), "all");
  }
  std::filesystem::remove_all(dir);
}

// A span that ended earlier in the live hour keeps its stamp while the
// service appends samples after every time that hour has seen; anything
// that may have touched the span changes it.
TEST(SampleVersions, StampUntilAnEndIgnoresOnlyAppendsPastIt) {
  constexpr int64_t kMin = 60'000, until = 30 * kMin;
  struct Case {
    const char* what;
    std::vector<int64_t> before;  // inserts before the stamp
    std::function<void(SampleVersions&)> after;
    bool changed;
  } cases[] = {
      {"appends past the end", {10 * kMin, 31 * kMin},
       [](SampleVersions& v) {
         v.inserted_at(32 * kMin);
         v.inserted_at(59 * kMin);
       },
       false},
      {"nothing seen past the end yet", {10 * kMin},
       [](SampleVersions& v) {
         v.inserted_at(29 * kMin);
         v.inserted_at(31 * kMin);
       },
       true},
      {"a late sample inside the span", {10 * kMin, 31 * kMin}, [](SampleVersions& v) { v.inserted_at(20 * kMin); },
       true},
      {"a sample at the end itself", {10 * kMin, 31 * kMin}, [](SampleVersions& v) { v.inserted_at(until); }, true},
      {"a delete past the end", {10 * kMin, 31 * kMin}, [](SampleVersions& v) { v.changed_at(45 * kMin); }, true},
      {"everything", {10 * kMin, 31 * kMin},
       [](SampleVersions& v) {
         v.everything_changed();
         v.inserted_at(40 * kMin);
       },
       true},
      // The hour's entry goes in a fold and begins again: what it saw
      // before is forgotten, so a sample inside the span must still count.
      {"folded, then inside and past the end", {10 * kMin, 31 * kMin},
       [](SampleVersions& v) {
         for (int64_t h = 1; h <= 1'024; ++h) v.inserted_at(h * kHour);
         v.inserted_at(20 * kMin);
         v.inserted_at(50 * kMin);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SampleVersions v;
    for (int64_t ts : c.before) v.inserted_at(ts);
    const auto stamp = v.stamp_until(0, until);
    c.after(v);
    EXPECT_EQ(!(v.stamp_until(0, until) == stamp), c.changed);
  }
  // The plain stamp of that hour counts every write, as before.
  SampleVersions v;
  v.inserted_at(31 * kMin);
  const auto whole = v.stamp(0);
  v.inserted_at(32 * kMin);
  EXPECT_FALSE(v.stamp(0) == whole);
}

// A mark placed at the latest time an hour has seen holds while the
// service only appends after it; anything else that may have touched what
// was read breaks it. No mark can be placed where the hook has not seen
// the latest row written.
TEST(SampleVersions, AMarkHoldsOnlyWhileSamplesAreAppendedAfterIt) {
  constexpr int64_t kMin = 60'000;
  struct Case {
    const char* what;
    std::function<void(SampleVersions&)> after;
    bool holds;
  } cases[] = {
      {"nothing", [](SampleVersions&) {}, true},
      {"appends",
       [](SampleVersions& v) {
         v.inserted_at(31 * kMin);
         v.inserted_at(59 * kMin);
       },
       true},
      {"appends to the next hour", [](SampleVersions& v) { v.inserted_at(kHour + kMin); }, true},
      {"a second sample at the marked time", [](SampleVersions& v) { v.inserted_at(30 * kMin); }, false},
      {"a late sample", [](SampleVersions& v) { v.inserted_at(20 * kMin); }, false},
      {"appends, then a late one",
       [](SampleVersions& v) {
         v.inserted_at(40 * kMin);
         v.inserted_at(35 * kMin);
       },
       false},
      {"a delete after the mark", [](SampleVersions& v) { v.changed_at(45 * kMin); }, false},
      {"everything", [](SampleVersions& v) { v.everything_changed(); }, false},
      {"everything, then appends",
       [](SampleVersions& v) {
         v.everything_changed();
         v.inserted_at(40 * kMin);
       },
       false},
      {"folded, then appends",
       [](SampleVersions& v) {
         for (int64_t h = 1; h <= 1'024; ++h) v.inserted_at(h * kHour);
         v.inserted_at(50 * kMin);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SampleVersions v;
    v.inserted_at(10 * kMin);
    v.inserted_at(30 * kMin);
    const auto mark = v.mark(0, 30 * kMin);
    ASSERT_TRUE(mark.has_value());
    c.after(v);
    EXPECT_EQ(v.only_appended_since(0, *mark), c.holds);
  }

  SampleVersions v;
  EXPECT_FALSE(v.mark(0, 30 * kMin)) << "an hour the hook has seen nothing of";
  v.inserted_at(30 * kMin);
  EXPECT_FALSE(v.mark(0, 40 * kMin)) << "rows after the latest insert seen";
  EXPECT_FALSE(v.mark(0, 20 * kMin)) << "an insert seen after the time read";
}

// Over a long uptime the older half of the hours is folded into one new
// version: each of them counts as changed once, and no stamp ever comes
// back to a value an answer may have been kept with.
TEST(SampleVersions, FoldedHoursChangeOnceAndNeverRepeatAStamp) {
  SampleVersions v;
  const auto untouched = v.stamp(0);
  v.changed_at(0);
  const auto first = v.stamp(0);
  EXPECT_FALSE(first == untouched);
  std::vector<SampleVersions::Stamp> seen = {untouched, first};
  for (int64_t h = 1; h <= 1'024; ++h) v.changed_at(h * kHour);  // one more than kept
  const auto folded = v.stamp(0);
  for (const auto& earlier : seen) EXPECT_FALSE(folded == earlier);
  EXPECT_EQ(v.stamp(kHour * 1'024).all, folded.all);
  // The newer half is as it was; an hour past the fold that changes again
  // gets a version of its own.
  const auto recent = v.stamp(1'000 * kHour);
  v.changed_at(5 * kHour);
  EXPECT_FALSE(v.stamp(5 * kHour) == folded);
  EXPECT_TRUE(v.stamp(1'000 * kHour) == recent);
  EXPECT_TRUE(v.stamp(0) == folded);
}

}  // namespace
}  // namespace zr::store
