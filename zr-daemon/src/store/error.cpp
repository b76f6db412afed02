#include "store/error.h"

namespace zr::store {

StoreError StoreError::sqlite(int code, std::string message) {
  StoreError e;
  e.kind_ = Kind::Sqlite;
  e.code_ = code;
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

}  // namespace zr::store
