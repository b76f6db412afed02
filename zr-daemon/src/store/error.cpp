#include "store/error.h"

#include <sqlite3.h>

#include <cerrno>

namespace zr::store {

namespace {
thread_local uint64_t damage_errors = 0;
}  // namespace

uint64_t damage_errors_on_this_thread() { return damage_errors; }

StoreError StoreError::sqlite(int code, std::string message, int system_errno) {
  if ((code & 0xFF) == SQLITE_CORRUPT || (code & 0xFF) == SQLITE_NOTADB) ++damage_errors;
  StoreError e;
  e.kind_ = Kind::Sqlite;
  e.code_ = code;
  e.system_errno_ = system_errno;
  e.message_ = std::move(message);
  return e;
}

StoreError StoreError::other(std::string message) {
  StoreError e;
  e.kind_ = Kind::Other;
  e.message_ = std::move(message);
  return e;
}

std::string StoreError::text() const {
  if (kind_ == Kind::Sqlite) return "SQLite error: " + message_;
  return message_;
}

std::string StoreError::plain_reason() const {
  if (kind_ != Kind::Sqlite) return "write failed";
  switch (primary_code()) {
    case SQLITE_FULL: return "disk full";
    case SQLITE_READONLY: return "read-only";
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
      // A full disk or a file system remounted read-only can come back as a
      // plain I/O error; the errno underneath says which it was. (SQLite
      // keeps the errno of its last failed system call, so it is read only
      // for the codes that come from one.)
      switch (system_errno_) {
        case ENOSPC:
        case EDQUOT: return "disk full";
        case EROFS: return "read-only";
        case EACCES:
        case EPERM: return "no permission";
        default: return "disk error";
      }
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return "database busy";
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return "database damaged";
    case SQLITE_PERM:
    case SQLITE_AUTH: return "no permission";
    default: return "write failed";
  }
}

}  // namespace zr::store
