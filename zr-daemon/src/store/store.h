// The service's one SQLite connection and how it is opened.
//
// Open: connection settings, schema batch, column migration, one write
// (rolled back) and the sample sums (sample_sums.h), in that order; the
// service's open adds a quick check of every page (PRAGMA quick_check).
// Recovery: a database that is corrupt, is not a database, or whose tables
// cannot be brought to our schema is moved aside (with its -wal and -shm
// files) under names that never overwrite an earlier aside, a fresh database
// is created once, and the stored settings are carried over into it when
// they can still be read. Every other failure (busy, disk full, no
// permission, I/O, a database that cannot be written: "database is not
// writable: ...") is returned as it is, so a history that is merely
// unreachable for a moment is never hidden behind an empty database.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

#include "store/db.h"
#include "store/error.h"

namespace zr::store {

class Store;

namespace detail {

// Which step of Store::open failed; decides whether recovery may move the
// file aside.
enum class OpenStage { Connect, Pragmas, Schema, Migration, Check, WriteCheck };

struct OpenFailure {
  StoreError error;
  OpenStage stage = OpenStage::Connect;
};

util::Result<Store, OpenFailure> open_staged(const std::string& path);

// True when the failure says the file itself is unusable as our database:
// SQLITE_CORRUPT or SQLITE_NOTADB at any step, or our CREATE/ALTER
// statements rejected by the tables found in it.
bool should_move_aside(const OpenFailure& failure);

// PRAGMA quick_check; a finding is an SQLITE_CORRUPT error naming it.
StoreResult<void> quick_check(Db& db);

// "{path}.corrupt-{seconds}", or with ".1", ".2", ... appended when that
// name (or its -wal/-shm companion) is already taken.
std::string aside_name(const std::string& path, uint64_t seconds);

}  // namespace detail

class Store {
 public:
  // Opens (creating when missing) the database at `path`, or a private
  // in-memory database for ":memory:". The path is used byte for byte:
  // it need not be valid UTF-8.
  static StoreResult<Store> open(const std::string& path);

  // open() and a quick check of every page; when either finds the file
  // unusable as our database, moves it aside, opens once more and carries
  // the stored settings over.
  // Returns the second attempt's result, or the first error when nothing was
  // moved.
  static StoreResult<Store> open_or_recover(const std::string& path);

  Db& db() { return db_; }

  // The name a damaged database was last moved aside to by this store
  // (open_or_recover or replace_damaged); empty when none was.
  const std::string& set_aside() const { return set_aside_; }

  // For a database found damaged while the service runs (pages that only
  // the retention sweep reads): the same as open_or_recover does at start,
  // without a restart. The connection is closed, the file and its -wal and
  // -shm are moved aside, and a fresh database is opened at the same path;
  // the stored configuration, when it can still be read, is carried over.
  // Returns the aside name. When no fresh database can be opened the damaged
  // one is put back and opened again, and the error is returned. Prints
  // nothing but a failed rename; the caller says what happened.
  StoreResult<std::string> replace_damaged();

  // Frees what SQLite holds in its page cache beyond the pages in use,
  // except the `keep_bytes` most recently used (0: all of it). What the next
  // question reads first is what every question reads (the tables' inner
  // pages), and reading a page back costs a system call and a fresh heap
  // page. The configured cache size is left as it was. The pages reads made
  // resident through the file's mapping are given back too.
  void release_memory(size_t keep_bytes = 0);

 private:
  friend util::Result<Store, detail::OpenFailure> detail::open_staged(const std::string& path);
  Store(Db db, std::string path) : db_(std::move(db)), path_(std::move(path)) {}

  Db db_;
  std::string path_;
  std::string set_aside_;
};

// True for the errors that say the file itself is damaged (SQLITE_CORRUPT,
// SQLITE_NOTADB).
bool is_damage(const StoreError& error);

// The store behind the store mutex. Every operation holds the mutex from its
// first statement to its last, so no statement of the service ever sees
// another operation's transaction half done.
//
// A damaged file can show at any read: pages that only an old query or the
// sweep touch. When an operation ran into SQLITE_CORRUPT or SQLITE_NOTADB
// (damage_errors_on_this_thread) and a damage handler is set, the store is
// replaced before the mutex is released (Store::replace_damaged: moved
// aside, fresh, settings kept) and the handler is told the outcome: the
// aside name, or the error when no fresh database could be opened.
class SharedStore {
 public:
  using DamageHandler = std::function<void(const StoreResult<std::string>& aside)>;

  explicit SharedStore(Store store) : store_(std::move(store)) {}

  // Set once, before other threads use the store.
  void on_damage(DamageHandler handler) { on_damage_ = std::move(handler); }

  // Runs `f(Store&)` with the mutex held and returns its result.
  template <typename F>
  auto with(F&& f) {
    std::lock_guard<std::mutex> lock(mu_);
    const uint64_t before = damage_errors_on_this_thread();
    struct AfterwardsCheck {
      SharedStore& self;
      uint64_t before;
      ~AfterwardsCheck() { self.replace_if_damaged(before); }
    } check{*this, before};
    return std::forward<F>(f)(store_);
  }

 private:
  void replace_if_damaged(uint64_t errors_before);

  std::mutex mu_;
  Store store_;
  DamageHandler on_damage_;
};

}  // namespace zr::store
