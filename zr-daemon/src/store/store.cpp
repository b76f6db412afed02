#include "store/store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "store/config.h"
#include "store/sample_sums.h"
#include "store/schema.h"
#include "util/clock.h"
#include "util/log_line.h"

namespace zr::store {

namespace {

// Reads map the file: a page comes from the kernel's page cache without a
// copy into a page cache of ours, so the history the panels read is held
// once in memory instead of twice, and a panel opened after a quiet spell
// finds it where the kernel kept it. Set once the open's own checks have
// read the file through the usual way, so the start leaves nothing mapped.
// The file is this service's alone (the instance lock): nothing but SQLite,
// which remaps as it does, ever shortens it beneath a read (a file cut
// short under a mapping would end the process).
constexpr const char* kMapReadsSql = "PRAGMA mmap_size=268435456;";

void map_reads(Db& db) { (void)db.exec(kMapReadsSql); }

}  // namespace

namespace detail {

namespace {

void set_persist_wal(Db& db, bool on) {
  int flag = on ? 1 : 0;
  sqlite3_file_control(db.raw(), "main", SQLITE_FCNTL_PERSIST_WAL, &flag);
}

// SQLite opens a file it may not write read-only without a word, and every
// statement above only reads an existing database; the first sample batch
// would be the first to fail. One write, rolled back, says it now.
StoreResult<void> check_writable(Db& db) {
  auto written = db.exec(
      "BEGIN IMMEDIATE; INSERT OR REPLACE INTO settings (key, value) VALUES ('write-check', ''); ROLLBACK;");
  if (written.ok()) return {};
  if (db.in_transaction()) (void)db.exec("ROLLBACK;");
  const int primary = written.error().primary_code();
  // A database that is merely busy is not called unwritable.
  if (primary != SQLITE_READONLY && primary != SQLITE_PERM && primary != SQLITE_CANTOPEN) return written;
  return util::err(StoreError::other("database is not writable: " + written.error().text()));
}

}  // namespace

// Every page and index entry read once: a file with damaged pages in the
// middle opens and answers recent queries, and would otherwise stay in use
// until some old page is read. The text is the check's first finding.
StoreResult<void> quick_check(Db& db) {
  auto stmt = db.prepare("PRAGMA quick_check(1)");
  if (!stmt.ok()) return util::err(stmt.error());
  auto row = stmt->step();
  if (!row.ok()) return util::err(row.error());
  auto text = *row ? stmt->get_text(0) : StoreResult<std::string>(std::string("no answer"));
  if (text.ok() && *text == "ok") return {};
  // One log line: the finding may span several.
  std::string finding = text.ok() ? *text : text.error().text();
  std::replace(finding.begin(), finding.end(), '\n', ' ');
  return util::err(StoreError::sqlite(
      SQLITE_CORRUPT, "database disk image is malformed (quick_check: " + finding + ")"));
}

util::Result<Store, OpenFailure> open_staged(const std::string& path) {
  auto fail = [](StoreError e, OpenStage stage) { return util::err(OpenFailure{std::move(e), stage}); };

  auto db = Db::open(path, schema::open_flags());
  if (!db.ok()) return fail(db.error(), OpenStage::Connect);
  // Until the open has fully succeeded, closing the connection must not
  // delete the -wal file: when the database turns out to be damaged, its
  // last transactions may live only there, and recovery moves it aside.
  set_persist_wal(*db, true);
  sqlite3_extended_result_codes(db->raw(), 1);
  sqlite3_busy_timeout(db->raw(), 5000);
  // Off by default in SQLite; the lag-marker cascade depends on it.
  if (auto r = db->exec("PRAGMA foreign_keys=ON;"); !r.ok()) return fail(r.error(), OpenStage::Connect);

  if (auto r = db->exec(schema::kPragmaBatch); !r.ok()) return fail(r.error(), OpenStage::Pragmas);
  if (auto r = db->exec(schema::kSchemaBatch); !r.ok()) return fail(r.error(), OpenStage::Schema);
  if (auto r = schema::migrate_network_columns(*db); !r.ok()) return fail(r.error(), OpenStage::Migration);
  if (auto r = db->exec(schema::kQueryIndexBatch); !r.ok()) return fail(r.error(), OpenStage::Migration);
  if (auto r = check_writable(*db); !r.ok()) return fail(r.error(), OpenStage::WriteCheck);
  if (auto r = prepare_sample_sums(*db); !r.ok()) return fail(r.error(), OpenStage::WriteCheck);
  set_persist_wal(*db, false);
  map_reads(*db);
  return Store(std::move(db).value(), path);
}

bool should_move_aside(const OpenFailure& failure) {
  if (is_damage(failure.error)) return true;
  int primary = failure.error.primary_code();
  bool schema_step = failure.stage == OpenStage::Schema || failure.stage == OpenStage::Migration;
  return schema_step && primary == SQLITE_ERROR;
}

namespace {

bool exists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

}  // namespace

std::string aside_name(const std::string& path, uint64_t seconds) {
  const std::string base = path + ".corrupt-" + std::to_string(seconds);
  auto taken = [](const std::string& b) { return exists(b) || exists(b + "-wal") || exists(b + "-shm"); };
  if (!taken(base)) return base;
  for (int n = 1;; ++n) {
    std::string candidate = base + "." + std::to_string(n);
    if (!taken(candidate)) return candidate;
  }
}

}  // namespace detail

bool is_damage(const StoreError& error) {
  const int primary = error.primary_code();
  return error.is_sqlite() && (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB);
}

namespace {

// rename() that fails with EEXIST instead of replacing `to`.
int rename_noreplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // A file system without RENAME_NOREPLACE: link() refuses to replace too.
  if (::link(from.c_str(), to.c_str()) != 0) return -1;
  return ::unlink(from.c_str());
}

// Moves the database and its -wal and -shm files to `aside` (same
// suffixes). A missing file is passed over; any other failure is printed and
// the next file is tried.
void move_files_aside(const std::string& path, const std::string& aside) {
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const std::string from = path + suffix;
    if (rename_noreplace(from, aside + suffix) == 0) continue;
    int e = errno;
    if (e != ENOENT) util::log_line("[zr-daemon] could not move " + from + " aside: " + std::strerror(e));
  }
}

// The stored settings rows of the database moved aside, copied as they are
// into the fresh one (the loader decodes and checks them as any other).
// Read-only and best effort: a file too damaged to read them gives the
// defaults.
void carry_settings(Db& fresh, const std::string& aside) {
  auto old = Db::open(aside, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
  if (!old.ok()) return;
  auto rows =
      old->prepare("SELECT key, value FROM settings WHERE key IN ('config_proto_v1', 'config')");
  if (!rows.ok()) return;
  for (;;) {
    auto row = rows->step();
    if (!row.ok() || !*row) return;
    auto key = rows->get_text(0);
    if (!key.ok()) continue;
    auto insert = fresh.prepare("INSERT OR REPLACE INTO settings (key, value) VALUES (?1, ?2)");
    if (!insert.ok()) return;
    insert->bind_text(1, *key);
    if (auto blob = rows->get_blob(1); blob.ok()) {
      insert->bind_blob(2, blob->data(), blob->size());
    } else if (auto text = rows->get_text(1); text.ok()) {
      insert->bind_text(2, *text);
    } else {
      continue;
    }
    (void)insert->run();
  }
}

}  // namespace

StoreResult<Store> Store::open(const std::string& path) {
  auto r = detail::open_staged(path);
  if (!r.ok()) return util::err(r.error().error);
  return std::move(r).value();
}

StoreResult<Store> Store::open_or_recover(const std::string& path) {
  auto first = detail::open_staged(path);
  if (first.ok() && path != ":memory:") {
    if (auto checked = detail::quick_check(first.value().db_); !checked.ok()) {
      first = util::err(detail::OpenFailure{checked.error(), detail::OpenStage::Check});
    }
  }
  if (first.ok()) return std::move(first).value();
  if (path == ":memory:" || !detail::should_move_aside(first.error())) return util::err(first.error().error);

  const std::string aside = detail::aside_name(path, util::epoch_ms() / 1000);
  util::log_line("[zr-daemon] store open failed (" + first.error().error.text() + "); moving DB aside to " + aside +
           " and retrying with a fresh database");
  move_files_aside(path, aside);
  auto fresh = detail::open_staged(path);
  if (!fresh.ok()) return util::err(fresh.error().error);
  carry_settings(fresh.value().db_, aside);
  fresh.value().set_aside_ = aside;
  return std::move(fresh).value();
}

void SharedStore::replace_if_damaged(uint64_t errors_before) {
  if (!on_damage_ || damage_errors_on_this_thread() == errors_before) return;
  on_damage_(store_.replace_damaged());
}

void Store::release_memory(size_t keep_bytes) {
  if (db_.raw() == nullptr) return;
  // While mapped, the pages a read touched stay in our page tables, and the
  // kernel keeps a mapped page it finds referenced there in memory ahead of
  // plain page cache; after a quiet spell they are handed back as plain page
  // cache, the first the kernel may reclaim. The next read maps the file
  // afresh, which costs a few page faults and no copy.
  (void)db_.exec("PRAGMA mmap_size=0;");
  map_reads(db_);
  if (keep_bytes == 0) {
    sqlite3_db_release_memory(db_.raw());
    return;
  }
  // SQLite evicts the least recently used pages as soon as its limit drops
  // below what it holds, and allocates nothing when the limit rises again.
  std::optional<int64_t> configured;
  if (auto size = db_.cached("PRAGMA cache_size"); size.ok()) {
    (*size)->reset();
    if (auto row = (*size)->step(); row.ok() && *row) {
      if (auto v = (*size)->get_i64(0); v.ok()) configured = *v;
    }
    (*size)->reset();
  }
  if (!configured) {
    sqlite3_db_release_memory(db_.raw());
    return;
  }
  const uint64_t keep_kib = std::max<uint64_t>(1, keep_bytes / 1024);
  (void)db_.exec("PRAGMA cache_size = -" + std::to_string(keep_kib));
  (void)db_.exec("PRAGMA cache_size = " + std::to_string(*configured));
}

StoreResult<std::string> Store::replace_damaged() {
  if (path_ == ":memory:") return util::err(StoreError::other("an in-memory database cannot be moved aside"));
  // The user's settings, when they were ever saved and can still be read.
  const bool ever_saved = [&] {
    auto stmt = db_.prepare("SELECT 1 FROM settings WHERE key IN ('config_proto_v1', 'config')");
    if (!stmt.ok()) return false;
    auto row = stmt->step();
    return row.ok() && *row;
  }();
  std::optional<store::Config> config;
  if (ever_saved) {
    if (auto loaded = store::load_config_checked(*this); loaded.ok()) config = std::move(loaded).value();
  }

  // Closed before its files move: closing checkpoints and removes "-wal" by
  // the path's name.
  { Db closing = std::move(db_); }
  const std::string aside = detail::aside_name(path_, util::epoch_ms() / 1000);
  move_files_aside(path_, aside);
  auto fresh = detail::open_staged(path_);
  if (!fresh.ok()) {
    // A damaged history still serves the recent past; no store serves nothing.
    for (const char* suffix : {"-shm", "-wal", ""}) ::rename((aside + suffix).c_str(), (path_ + suffix).c_str());
    if (auto again = detail::open_staged(path_); again.ok()) db_ = std::move(again.value().db_);
    return util::err(fresh.error().error);
  }
  db_ = std::move(fresh.value().db_);
  if (config) {
    (void)store::save_config_sync(*this, *config);
  } else {
    carry_settings(db_, aside);
  }
  set_aside_ = aside;
  return aside;
}

}  // namespace zr::store
