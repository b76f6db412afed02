// The one error type of every store operation. Its text is what the service
// logs and what a failed request's answer carries, so the two forms are fixed:
// "SQLite error: {message}" for anything SQLite or the row decoding reports,
// and the bare message for the rest.
#pragma once

#include <string>

#include "util/result.h"

namespace zr::store {

class StoreError {
 public:
  enum class Kind { Sqlite, Other };

  StoreError() = default;

  // An error reported by SQLite (code = its extended result code) or by our
  // binding (code = the closest SQLite code, e.g. SQLITE_MISMATCH for a value
  // of the wrong type).
  static StoreError sqlite(int code, std::string message, int system_errno = 0);
  // A plain message: a blocking job that failed, a reply channel that closed,
  // a configuration that is too new.
  static StoreError other(std::string message);

  Kind kind() const { return kind_; }
  bool is_sqlite() const { return kind_ == Kind::Sqlite; }
  // Extended result code; 0 for Other.
  int code() const { return code_; }
  // Primary result code (the low byte), e.g. SQLITE_BUSY for SQLITE_BUSY_RECOVERY.
  int primary_code() const { return code_ & 0xFF; }
  const std::string& message() const { return message_; }
  // The errno of the system call under a SQLite I/O failure, when known.
  int system_errno() const { return system_errno_; }

  // "SQLite error: {message}" or the plain message.
  std::string text() const;

  // Why a write failed, in the few plain words the user is shown: "disk
  // full", "read-only", "disk error", "database busy", "database damaged",
  // "no permission", or "write failed" for anything else.
  std::string plain_reason() const;

 private:
  Kind kind_ = Kind::Other;
  int code_ = 0;
  int system_errno_ = 0;
  std::string message_;
};

// How many errors saying the file is damaged (SQLITE_CORRUPT, SQLITE_NOTADB)
// this thread has made so far, whoever dropped them afterwards: a query that
// skips an unreadable row still found the file damaged. SharedStore compares
// the count around each operation (store.h).
uint64_t damage_errors_on_this_thread();

template <typename T>
using StoreResult = util::Result<T, StoreError>;

}  // namespace zr::store
