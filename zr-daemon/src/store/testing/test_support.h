// Helpers for the store's tests: a private temporary folder and a few
// one-line queries.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include "store/db.h"

namespace zr::store::testing {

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
// the damage, not of a copy that an idle release may or may not have freed.
inline bool damage_leaf_page(const std::string& path, const std::string& table, int skip) {
  int64_t page = -1, page_size = -1;
  {
    auto db = Db::open(path, 0x00000002 /* SQLITE_OPEN_READWRITE */);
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
  auto db = Db::open(path, 0x00000002 /* SQLITE_OPEN_READWRITE */);
  return db.ok() && db->exec("CREATE TABLE IF NOT EXISTS damage_nudge (x); DROP TABLE damage_nudge").ok();
}

// The virtual-machine steps SQLite spends on the statements of `db` that
// read the raw or minute samples while it is watched: the work of reading
// them, which grows with the rows a statement visits whatever the machine's
// speed.
class SampleReadWork {
 public:
  explicit SampleReadWork(Db& db) : db_(db.raw()) {
    sqlite3_trace_v2(db_, SQLITE_TRACE_PROFILE, &SampleReadWork::seen, this);
  }
  ~SampleReadWork() { sqlite3_trace_v2(db_, 0, nullptr, nullptr); }
  SampleReadWork(const SampleReadWork&) = delete;
  SampleReadWork& operator=(const SampleReadWork&) = delete;

  // Steps since the last call.
  int64_t take() { return std::exchange(steps_, 0); }

 private:
  static int seen(unsigned, void* self, void* p, void*) {
    auto* stmt = static_cast<sqlite3_stmt*>(p);
    const char* sql = sqlite3_sql(stmt);
    const bool reads_samples = sql != nullptr && std::string_view(sql).find("FROM measurements") != std::string_view::npos;
    // Reset either way, so that each run counts only its own steps.
    const int steps = sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_VM_STEP, 1);
    if (reads_samples) static_cast<SampleReadWork*>(self)->steps_ += steps;
    return 0;
  }
  sqlite3* db_;
  int64_t steps_ = 0;
};

// The sample-read work of an answer asked again after each kind of change,
// less the work of asking again with nothing changed: samples appended to the
// live hour must cost under a tenth of a late sample or a delete, which have
// the hour read whole.
struct AppendCosts {
  int64_t unchanged = 0, appended = 0, appended_again = 0, late = 0, deleted = 0;

  bool appendsReadAlone() const {
    return (appended - unchanged) * 10 < late - unchanged && (appended_again - unchanged) * 10 < late - unchanged &&
           (appended - unchanged) * 10 < deleted - unchanged;
  }
  std::string describe() const {
    return "unchanged " + std::to_string(unchanged) + ", appended " + std::to_string(appended) + "/" +
           std::to_string(appended_again) + ", late " + std::to_string(late) + ", deleted " + std::to_string(deleted);
  }
};

}  // namespace zr::store::testing
