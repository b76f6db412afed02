// Helpers for the store's tests: a private temporary folder and a few
// one-line queries.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "model/measurement.h"
#include "store/db.h"
#include "store/sample_weight.h"
#include "store/store.h"
#include "store/writer.h"

namespace zr::store::testing {

// Stores `samples` as the store writer does: one batch, sums kept.
inline bool store_samples(Store& s, const std::vector<model::Measurement>& samples,
                          const korvanelle::v1::NetworkContext* network = nullptr) {
  auto batch = SampleBatch::begin(s);
  if (!batch.ok()) return false;
  for (const auto& m : samples) {
    if (!batch->add(m, network).ok()) return false;
  }
  return batch->commit().ok();
}

// The weight of each of `times` (raw sample times, sorted) as
// sample_weight.h says, worked out the plain way.
inline std::vector<int64_t> rule_weights(const std::vector<int64_t>& times) {
  std::vector<int64_t> out;
  for (size_t i = 0; i < times.size(); ++i) {
    std::optional<int64_t> before, after;
    for (size_t j = i; j-- > 0;) {
      if (times[j] < times[i]) {
        before = times[j];
        break;
      }
    }
    for (size_t j = i + 1; j < times.size(); ++j) {
      if (times[j] > times[i]) {
        after = times[j];
        break;
      }
    }
    if (before && times[i] - *before <= kMaxSampleWeightMs) {
      out.push_back(times[i] - *before);
    } else if (after && *after - times[i] <= kMaxSampleWeightMs) {
      out.push_back(*after - times[i]);
    } else {
      out.push_back(kMaxSampleWeightMs);
    }
  }
  return out;
}

// A fresh folder under the system's temporary folder, removed with its
// content when the object goes.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zr-store-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The single INTEGER of `sql`'s first row; -1 when there is none.
inline int64_t query_int(Db& db, const std::string& sql) {
  auto stmt = db.prepare(sql);
  if (!stmt.ok()) return -1;
  auto row = stmt->step();
  if (!row.ok() || !*row) return -1;
  auto v = stmt->get_i64(0);
  return v.ok() ? *v : -1;
}

// The TEXT of the first column of every row of `sql`, joined by ",".
inline std::string query_texts(Db& db, const std::string& sql) {
  std::string out;
  auto stmt = db.prepare(sql);
  if (!stmt.ok()) return "<" + stmt.error().text() + ">";
  for (;;) {
    auto row = stmt->step();
    if (!row.ok() || !*row) break;
    auto v = stmt->get_text(0);
    if (!out.empty()) out += ",";
    out += v.ok() ? *v : "?";
  }
  return out;
}

// Overwrites one leaf page of `table` in the database file at `path` with
// garbage: the page `skip` leaf pages after the table's first, so that the
// schema and the other tables stay readable. False when there is no such
// page or the file cannot be written. A service may hold the file open: a
// commit from here then makes its connection drop the pages it cached (it
// read them all in its check at open), so its next read of that page is of
// the damage, not of a copy that an idle release may or may not have freed;
// and as it may be writing (a sweep, a batch), these connections wait for
// its lock as its own do rather than fail at once.
inline bool damage_leaf_page(const std::string& path, const std::string& table, int skip) {
  const auto open_waiting = [&path] {
    auto db = Db::open(path, 0x00000002 /* SQLITE_OPEN_READWRITE */);
    if (db.ok()) sqlite3_busy_timeout(db->raw(), 10000);
    return db;
  };
  int64_t page = -1, page_size = -1;
  {
    auto db = open_waiting();
    if (!db.ok()) return false;
    page_size = query_int(*db, "PRAGMA page_size");
    page = query_int(*db, "SELECT pageno FROM dbstat WHERE name = '" + table +
                              "' AND pagetype = 'leaf' ORDER BY pageno LIMIT 1 OFFSET " + std::to_string(skip));
  }
  if (page < 1 || page_size < 512) return false;
  FILE* f = std::fopen(path.c_str(), "r+b");
  if (f == nullptr) return false;
  const std::vector<unsigned char> garbage(static_cast<size_t>(page_size), 0xA5);
  const bool ok = std::fseek(f, static_cast<long>((page - 1) * page_size), SEEK_SET) == 0 &&
                  std::fwrite(garbage.data(), 1, garbage.size(), f) == garbage.size();
  if (std::fclose(f) != 0 || !ok) return false;
  auto db = open_waiting();
  return db.ok() && db->exec("CREATE TABLE IF NOT EXISTS damage_nudge (x); DROP TABLE damage_nudge").ok();
}

}  // namespace zr::store::testing
