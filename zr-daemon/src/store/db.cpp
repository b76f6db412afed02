/*
 * Turns SQLite's C calls into owned handles and error values. Db::open yields the connection;
 * prepare() gives a statement the caller owns, while cached() gives a pointer to one kept inside
 * the Db. A statement then goes through bind, step and the getters, with a failed bind held back
 * until step() reports it. ImmediateTxn runs BEGIN and COMMIT through the same cache and holds a
 * pointer to its Db, which must stay where it is until the transaction ends.
 */
#include "store/db.h"

#include <sqlite3.h>

#include <limits>
#include <utility>

namespace zr::store {

namespace {

const char* storage_class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "INTEGER";
    case SQLITE_FLOAT: return "REAL";
    case SQLITE_TEXT: return "TEXT";
    case SQLITE_BLOB: return "BLOB";
    default: return "NULL";
  }
}

}  // namespace

// ---- Db --------------------------------------------------------------------

StoreResult<Db> Db::open(const std::string& path, int flags) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  if (rc != SQLITE_OK) {
    // Even a failed open may hand back a handle that carries the message.
    std::string message = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
    // Read while the handle is still open; the message was copied above for the same reason, since
    // SQLite owns that text.
    if (raw) rc = sqlite3_extended_errcode(raw);
    sqlite3_close_v2(raw);
    return util::err(StoreError::sqlite(rc, std::move(message)));
  }
  return Db(raw);
}

// Cached statements hold the raw sqlite3 pointer, not the Db, so they and the pointers handed out
// by cached() stay valid after the move.
Db::Db(Db&& other) noexcept : db_(std::exchange(other.db_, nullptr)), cache_(std::move(other.cache_)) {}

Db& Db::operator=(Db&& other) noexcept {
  if (this != &other) {
    close();
    db_ = std::exchange(other.db_, nullptr);
    cache_ = std::move(other.cache_);
  }
  return *this;
}

Db::~Db() { close(); }

void Db::close() {
  // Goes first: with these statements left unfinalised, close_v2 would keep the connection open
  // until they are gone.
  cache_.clear();
  // close_v2 defers the close until every statement is finalised, so an
  // outstanding Stmt cannot make it fail.
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

StoreError Db::error(int rc) const {
  // Compares the low byte, which holds the primary code: a duplicate primary key gives 1555
  // extended, and 1555 & 0xFF is 19, SQLITE_CONSTRAINT. When the primary codes differ, the
  // connection's message belongs to another call and the code's own text is used.
  if (db_ && (sqlite3_errcode(db_) & 0xFF) == (rc & 0xFF)) {
    return StoreError::sqlite(sqlite3_extended_errcode(db_), sqlite3_errmsg(db_), sqlite3_system_errno(db_));
  }
  return StoreError::sqlite(rc, sqlite3_errstr(rc));
}

StoreResult<void> Db::exec(const std::string& sql) {
  char* msg = nullptr;
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg);
  if (rc != SQLITE_OK) {
    std::string text = msg ? msg : sqlite3_errstr(rc);
    sqlite3_free(msg);
    return util::err(StoreError::sqlite(sqlite3_extended_errcode(db_), std::move(text), sqlite3_system_errno(db_)));
  }
  return {};
}

StoreResult<Stmt> Db::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // The length is passed because a string_view need not end in a zero byte. The tail pointer is
  // null, so SQL after the first statement is ignored without an error.
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return util::err(error(rc));
  }
  return Stmt(db_, stmt);
}

StoreResult<Stmt*> Db::cached(const std::string& sql) {
  if (auto it = cache_.find(sql); it != cache_.end()) {
    // The last user may have stopped on a row or failed; the reset drops that state and any bind
    // error. Old parameter values remain, so a caller has to bind each one again.
    it->second->reset();
    return it->second.get();
  }
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                              nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return util::err(error(rc));
  }
  // SQL that fails to prepare is not stored and is compiled again on the next call. The unique_ptr
  // keeps the Stmt at one address when the map rehashes; plain new is used because make_unique
  // cannot reach the private constructor.
  auto [it, inserted] = cache_.emplace(sql, std::unique_ptr<Stmt>(new Stmt(db_, stmt)));
  return it->second.get();
}

bool Db::in_transaction() const { return db_ && sqlite3_get_autocommit(db_) == 0; }

int64_t Db::changes() const { return sqlite3_changes64(db_); }

// ---- Stmt ------------------------------------------------------------------

Stmt::Stmt(Stmt&& other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)), bind_error_(std::move(other.bind_error_)) {}

Stmt& Stmt::operator=(Stmt&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    db_ = other.db_;
    stmt_ = std::exchange(other.stmt_, nullptr);
    bind_error_ = std::move(other.bind_error_);
  }
  return *this;
}

Stmt::~Stmt() { sqlite3_finalize(stmt_); }

void Stmt::note_bind(int rc) {
  // The first failure wins, so a chain of binds reports the one that went wrong earliest.
  if (rc == SQLITE_OK || bind_error_) return;
  bind_error_ = StoreError::sqlite(rc, rc == SQLITE_RANGE ? "bind parameter index out of range"
                                                           : sqlite3_errstr(rc));
}

Stmt& Stmt::bind_int(int index, int64_t value) {
  note_bind(sqlite3_bind_int64(stmt_, index, value));
  return *this;
}

Stmt& Stmt::bind_real(int index, double value) {
  note_bind(sqlite3_bind_double(stmt_, index, value));
  return *this;
}

Stmt& Stmt::bind_text(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the view may die before
  // step().
  note_bind(sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}

Stmt& Stmt::bind_blob(int index, const void* data, size_t size) {
  // A zero-length blob must still be a BLOB, not NULL.
  if (size == 0) {
    note_bind(sqlite3_bind_zeroblob(stmt_, index, 0));
  } else {
    note_bind(sqlite3_bind_blob64(stmt_, index, data, size, SQLITE_TRANSIENT));
  }
  return *this;
}

Stmt& Stmt::bind_null(int index) {
  note_bind(sqlite3_bind_null(stmt_, index));
  return *this;
}

Stmt& Stmt::bind_opt_int(int index, const std::optional<int64_t>& value) {
  return value ? bind_int(index, *value) : bind_null(index);
}

Stmt& Stmt::bind_opt_text(int index, const std::optional<std::string>& value) {
  return value ? bind_text(index, *value) : bind_null(index);
}

StoreResult<bool> Stmt::step() {
  // Stops before SQLite runs the statement: a parameter that was never bound reads as NULL, and a
  // write would store that.
  if (bind_error_) return util::err(*bind_error_);
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // sqlite3_step (v2 interface) returns the specific code; the message is
  // the connection's.
  return util::err(StoreError::sqlite(sqlite3_extended_errcode(db_), sqlite3_errmsg(db_)));
}

StoreResult<void> Stmt::run() {
  for (;;) {
    auto r = step();
    if (!r.ok()) return util::err(r.error());
    if (!*r) return {};
  }
}

void Stmt::reset() {
  sqlite3_reset(stmt_);
  bind_error_.reset();
}

int Stmt::column_count() const { return sqlite3_column_count(stmt_); }

bool Stmt::is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

StoreError Stmt::type_error(int col, const char* expected) const {
  const char* name = sqlite3_column_name(stmt_, col);
  return StoreError::sqlite(
      SQLITE_MISMATCH, std::string("invalid column type ") + storage_class_name(sqlite3_column_type(stmt_, col)) +
                           " at index " + std::to_string(col) + " (" + (name ? name : "?") + "), expected " + expected);
}

StoreError Stmt::range_error(int col, int64_t value, const char* expected) const {
  const char* name = sqlite3_column_name(stmt_, col);
  return StoreError::sqlite(SQLITE_RANGE, "integer " + std::to_string(value) + " at index " + std::to_string(col) +
                                              " (" + (name ? name : "?") + ") out of range for " + expected);
}

StoreResult<int64_t> Stmt::get_i64(int col) const {
  // The stored type is checked before the value is read, because sqlite3_column_int64 converts:
  // the text '42' would come back as 42.
  if (sqlite3_column_type(stmt_, col) != SQLITE_INTEGER) return util::err(type_error(col, "INTEGER"));
  return static_cast<int64_t>(sqlite3_column_int64(stmt_, col));
}

StoreResult<int32_t> Stmt::get_i32(int col) const {
  auto v = get_i64(col);
  if (!v.ok()) return util::err(v.error());
  // Compared in 64 bits before the cast: 2147483648 is refused, where the cast alone would give
  // -2147483648.
  if (*v < std::numeric_limits<int32_t>::min() || *v > std::numeric_limits<int32_t>::max()) {
    return util::err(range_error(col, *v, "a 32-bit integer"));
  }
  return static_cast<int32_t>(*v);
}

StoreResult<uint32_t> Stmt::get_u32(int col) const {
  auto v = get_i64(col);
  if (!v.ok()) return util::err(v.error());
  if (*v < 0 || *v > static_cast<int64_t>(std::numeric_limits<uint32_t>::max())) {
    return util::err(range_error(col, *v, "an unsigned 32-bit integer"));
  }
  return static_cast<uint32_t>(*v);
}

StoreResult<bool> Stmt::get_bool(int col) const {
  auto v = get_i64(col);
  if (!v.ok()) return util::err(v.error());
  return *v != 0;
}

StoreResult<double> Stmt::get_f64(int col) const {
  switch (sqlite3_column_type(stmt_, col)) {
    case SQLITE_FLOAT: return sqlite3_column_double(stmt_, col);
    case SQLITE_INTEGER: return static_cast<double>(sqlite3_column_int64(stmt_, col));
    default: return util::err(type_error(col, "REAL"));
  }
}

StoreResult<float> Stmt::get_f32(int col) const {
  auto v = get_f64(col);
  if (!v.ok()) return util::err(v.error());
  return static_cast<float>(*v);
}

StoreResult<std::string> Stmt::get_text(int col) const {
  // The order matters: the type first, since its result is undefined after a conversion, then the
  // text pointer, then the length. Using SQLite's length keeps text with embedded zero bytes
  // whole.
  if (sqlite3_column_type(stmt_, col) != SQLITE_TEXT) return util::err(type_error(col, "TEXT"));
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  int n = sqlite3_column_bytes(stmt_, col);
  return std::string(p ? p : "", static_cast<size_t>(n));
}

StoreResult<std::vector<uint8_t>> Stmt::get_blob(int col) const {
  if (sqlite3_column_type(stmt_, col) != SQLITE_BLOB) return util::err(type_error(col, "BLOB"));
  const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, col));
  int n = sqlite3_column_bytes(stmt_, col);
  // SQLite gives a null pointer for a zero-length BLOB, which is a valid empty value here and not
  // an error.
  if (!p || n <= 0) return std::vector<uint8_t>{};
  return std::vector<uint8_t>(p, p + n);
}

namespace {

template <typename T, typename F>
StoreResult<std::optional<T>> optional_of(const Stmt& s, int col, F get) {
  // Only a stored NULL becomes an empty optional. A wrong type still goes through the strict
  // getter and fails: 1.0 read as an optional integer gives SQLITE_MISMATCH.
  if (s.is_null(col)) return std::optional<T>{};
  auto v = get();
  if (!v.ok()) return util::err(v.error());
  return std::optional<T>(std::move(*v));
}

}  // namespace

StoreResult<std::optional<int64_t>> Stmt::get_opt_i64(int col) const {
  return optional_of<int64_t>(*this, col, [&] { return get_i64(col); });
}
StoreResult<std::optional<int32_t>> Stmt::get_opt_i32(int col) const {
  return optional_of<int32_t>(*this, col, [&] { return get_i32(col); });
}
StoreResult<std::optional<bool>> Stmt::get_opt_bool(int col) const {
  return optional_of<bool>(*this, col, [&] { return get_bool(col); });
}
StoreResult<std::optional<std::string>> Stmt::get_opt_text(int col) const {
  return optional_of<std::string>(*this, col, [&] { return get_text(col); });
}

// ---- ImmediateTxn ----------------------------------------------------------

StoreResult<ImmediateTxn> ImmediateTxn::begin(Db& db) {
  auto stmt = db.cached("BEGIN IMMEDIATE");
  if (!stmt.ok()) return util::err(stmt.error());
  auto r = (*stmt)->run();
  if (!r.ok()) return util::err(r.error());
  return ImmediateTxn(&db);
}

ImmediateTxn::ImmediateTxn(ImmediateTxn&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

ImmediateTxn::~ImmediateTxn() {
  // db_ is null once the transaction was moved from or commit() was called. The second test covers
  // a transaction that SQLite has already rolled back by itself after an error, where ROLLBACK
  // would fail.
  if (db_ && db_->in_transaction()) (void)db_->exec("ROLLBACK");
}

StoreResult<void> ImmediateTxn::commit() {
  // Takes the pointer out first, so the destructor has nothing left to do whatever the outcome. It
  // also means that commit() can be called once per transaction.
  Db* db = std::exchange(db_, nullptr);
  auto stmt = db->cached("COMMIT");
  // The result is fixed before the ROLLBACK below, so the caller sees why the commit failed, for
  // example SQLITE_BUSY, which leaves the transaction open.
  StoreResult<void> r = stmt.ok() ? (*stmt)->run() : StoreResult<void>(util::err(stmt.error()));
  if (db->in_transaction()) (void)db->exec("ROLLBACK");
  return r;
}

}  // namespace zr::store
