// Helpers for the store's tests: a private temporary folder and a few
// one-line queries.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "store/db.h"

namespace store::testing {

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

}  // namespace store::testing
