// The store's rule for rows that cannot be decoded: one log line, the row is
// skipped, the list goes on. A failure while stepping is logged the same way
// and ends the list with the rows read so far.
#pragma once

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "store/db.h"
#include "store/error.h"

namespace zr::store {

// Writes "[zr-daemon] store: dropping undecodable {label} row: {error text}".
void log_undecodable(std::string_view label, const StoreError& error);

// For decoding a row column by column: assigns the decoded value to `out`
// and returns true, or remembers the error in `error` and returns false, so
// that a chain of `take(...) && take(...)` stops at the first failure.
template <typename T, typename V>
bool take(StoreResult<V> r, T& out, std::optional<StoreError>& error) {
  if (!r.ok()) {
    error = r.error();
    return false;
  }
  out = std::move(r).value();
  return true;
}

// The value, or `fallback` when it does not read.
template <typename T, typename U>
T value_or(const StoreResult<T>& r, U&& fallback) {
  return r.ok() ? r.value() : T(std::forward<U>(fallback));
}

// The row's value, or nothing after logging the line above.
template <typename T>
std::optional<T> ok_or_log(std::string_view label, StoreResult<T> row) {
  if (row.ok()) return std::optional<T>(std::move(row).value());
  log_undecodable(label, row.error());
  return std::nullopt;
}

// Steps `stmt` to the end, decoding each row with `decode(const Stmt&) ->
// StoreResult<T>` and keeping the rows that decode. Fails only when a bind
// failed before the first step; everything later goes through ok_or_log.
template <typename T, typename Decode>
StoreResult<std::vector<T>> collect_rows(Stmt& stmt, std::string_view label, Decode decode) {
  if (stmt.bind_error()) return util::err(*stmt.bind_error());
  std::vector<T> out;
  for (;;) {
    auto stepped = stmt.step();
    if (!stepped.ok()) {
      log_undecodable(label, stepped.error());
      break;
    }
    if (!*stepped) break;
    if (auto row = ok_or_log<T>(label, decode(static_cast<const Stmt&>(stmt)))) out.push_back(std::move(*row));
  }
  return out;
}

}  // namespace zr::store
