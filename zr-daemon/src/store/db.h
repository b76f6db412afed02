// A thin RAII layer over the SQLite C API. Every failure comes back as a
// StoreError value; nothing here throws.
//
// Stmt getters are strict: a column is decoded only from the storage classes
// that can honestly hold the requested type (see each getter). SQLite itself
// would happily turn text into 0.0 or truncate a 64-bit integer, which would
// put made-up numbers on the user's screen.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "store/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace zr::store {

class Stmt;

class Db {
 public:
  // sqlite3_open_v2 with the given flags. On failure the half-opened handle
  // is closed and the error carries SQLite's code and message.
  static StoreResult<Db> open(const std::string& path, int flags);

  Db(Db&& other) noexcept;
  Db& operator=(Db&& other) noexcept;
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
  ~Db();

  // Runs a batch of ';'-separated statements; stops at the first failure.
  StoreResult<void> exec(const std::string& sql);
  // Prepares one statement (parameters are numbered: ?1, ?2, ...).
  StoreResult<Stmt> prepare(std::string_view sql);
  // The same statement prepared once for the life of the connection, for
  // the writes that run every second: returned reset, ready to bind and
  // run. The pointer stays valid until the Db goes; one user at a time (the
  // store mutex), and each use starts from the reset.
  StoreResult<Stmt*> cached(const std::string& sql);

  // True while an explicit transaction is open on this connection.
  bool in_transaction() const;
  // Rows changed by the last INSERT, UPDATE or DELETE.
  int64_t changes() const;

  // The error for a failed call that returned `rc`: SQLite's message for the
  // connection when it matches, else the generic text of the code.
  StoreError error(int rc) const;

  sqlite3* raw() const { return db_; }

 private:
  explicit Db(sqlite3* db) : db_(db) {}
  void close();

  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, std::unique_ptr<Stmt>> cache_;
};

class Stmt {
 public:
  Stmt(Stmt&& other) noexcept;
  Stmt& operator=(Stmt&& other) noexcept;
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  ~Stmt();

  // Binding. `index` is the parameter number N of ?N. A failed bind is kept
  // and reported by the next step()/run(), so call sites stay readable.
  Stmt& bind_int(int index, int64_t value);
  Stmt& bind_real(int index, double value);
  Stmt& bind_text(int index, std::string_view value);
  Stmt& bind_blob(int index, const void* data, size_t size);
  Stmt& bind_null(int index);
  Stmt& bind_opt_int(int index, const std::optional<int64_t>& value);
  Stmt& bind_opt_text(int index, const std::optional<std::string>& value);
  // The first bind failure since the last reset, if any.
  const std::optional<StoreError>& bind_error() const { return bind_error_; }

  // One step: true when a row is ready, false when the statement is done.
  StoreResult<bool> step();
  // Steps to the end, ignoring any rows (for INSERT/UPDATE/DELETE).
  StoreResult<void> run();
  // Resets for another run with new bindings (bindings are kept until rebound).
  void reset();

  // Strict getters for the current row; `col` counts from 0.
  // INTEGER only.
  StoreResult<int64_t> get_i64(int col) const;
  // INTEGER within the signed 32-bit range.
  StoreResult<int32_t> get_i32(int col) const;
  // INTEGER within 0 .. 2^32-1.
  StoreResult<uint32_t> get_u32(int col) const;
  // INTEGER only, read as "not 0".
  StoreResult<bool> get_bool(int col) const;
  // REAL, or INTEGER converted; NULL, TEXT and BLOB are refused.
  StoreResult<double> get_f64(int col) const;
  StoreResult<float> get_f32(int col) const;
  // TEXT only (bytes as stored, not checked for UTF-8).
  StoreResult<std::string> get_text(int col) const;
  // BLOB only.
  StoreResult<std::vector<uint8_t>> get_blob(int col) const;

  // The same, with NULL read as nothing.
  StoreResult<std::optional<int64_t>> get_opt_i64(int col) const;
  StoreResult<std::optional<int32_t>> get_opt_i32(int col) const;
  StoreResult<std::optional<bool>> get_opt_bool(int col) const;
  StoreResult<std::optional<std::string>> get_opt_text(int col) const;

  bool is_null(int col) const;
  int column_count() const;

 private:
  friend class Db;
  Stmt(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  StoreError type_error(int col, const char* expected) const;
  StoreError range_error(int col, int64_t value, const char* expected) const;
  void note_bind(int rc);

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  std::optional<StoreError> bind_error_;
};

// An immediate transaction ("BEGIN IMMEDIATE" takes the write lock at once).
// Not committed when it goes out of scope: rolled back, errors ignored.
class ImmediateTxn {
 public:
  static StoreResult<ImmediateTxn> begin(Db& db);

  ImmediateTxn(ImmediateTxn&& other) noexcept;
  ImmediateTxn& operator=(ImmediateTxn&&) = delete;
  ImmediateTxn(const ImmediateTxn&) = delete;
  ~ImmediateTxn();

  // "COMMIT". When the transaction is still open afterwards (the commit did
  // not end it), "ROLLBACK" with its own failure ignored. Returns the
  // commit's result.
  StoreResult<void> commit();

 private:
  explicit ImmediateTxn(Db* db) : db_(db) {}
  Db* db_ = nullptr;
};

}  // namespace zr::store
