/*
 * Checks the SQLite wrapper against real in-memory databases, a fresh one for each test. The Stmt
 * tests push literals through the getters and provoke type and bind errors; the Db tests look at
 * error codes and at the reuse of cached statements; the transaction test counts rows after a
 * rollback and after a commit. The last two feed collect_rows with rows that fail to decode or to
 * step, and compare what it writes to stderr.
 */
#include "store/db.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <string>

#include "store/rows.h"
#include "store/schema.h"
#include "store/testing/test_support.h"

namespace zr::store {
namespace {

// An in-memory database is private to its connection and vanishes with it, so tests cannot see
// each other's tables.
Db memory_db() {
  auto db = Db::open(":memory:", schema::open_flags());
  EXPECT_TRUE(db.ok());
  return std::move(db).value();
}

// Decodes the single value of `select_expr` with one getter; "ok:<value>" or
// "err:<code>".
std::string decode(Db& db, const std::string& select_expr, const std::string& getter) {
  // A literal in a bare SELECT has no column affinity to convert it, so the getter sees the
  // storage class as written: 4.0 stays REAL.
  auto stmt = db.prepare("SELECT " + select_expr + " AS v");
  if (!stmt.ok()) return "prepare:" + stmt.error().text();
  auto row = stmt->step();
  if (!row.ok() || !*row) return "no row";
  auto show = [](const auto& r, auto fmt) -> std::string {
    if (!r.ok()) return "err:" + std::to_string(r.error().code());
    return "ok:" + fmt(*r);
  };
  // std::to_string has no bool overload, so true is promoted to int and shows as 1.
  auto num = [](auto v) { return std::to_string(v); };
  if (getter == "i64") return show(stmt->get_i64(0), num);
  if (getter == "i32") return show(stmt->get_i32(0), num);
  if (getter == "u32") return show(stmt->get_u32(0), num);
  if (getter == "bool") return show(stmt->get_bool(0), num);
  if (getter == "f32") return show(stmt->get_f32(0), [](float f) { return std::to_string(f); });
  if (getter == "text") return show(stmt->get_text(0), [](const std::string& s) { return s; });
  if (getter == "blob") return show(stmt->get_blob(0), [](const auto& b) { return std::to_string(b.size()); });
  if (getter == "opt_i64") {
    return show(stmt->get_opt_i64(0), [](const auto& o) { return o ? std::to_string(*o) : std::string("null"); });
  }
  if (getter == "opt_text") {
    return show(stmt->get_opt_text(0), [](const auto& o) { return o ? *o : std::string("null"); });
  }
  return "bad getter";
}

TEST(Stmt, GettersDecodeOnlyWhatTheColumnHonestlyHolds) {
  Db db = memory_db();
  const std::string mismatch = "err:" + std::to_string(SQLITE_MISMATCH);
  const std::string range = "err:" + std::to_string(SQLITE_RANGE);
  // Limits are tried on both sides: 4294967295 fits get_u32 and 4294967296 does not. zeroblob(0)
  // exercises the empty BLOB, for which SQLite returns a null pointer.
  struct {
    const char* expr;
    const char* getter;
    std::string want;
  } cases[] = {
      {"42", "i64", "ok:42"},
      {"4.0", "i64", mismatch},  // a REAL is not an integer column value
      {"'42'", "i64", mismatch},
      {"NULL", "i64", mismatch},
      {"2147483647", "i32", "ok:2147483647"},
      {"-2147483648", "i32", "ok:-2147483648"},
      {"2147483648", "i32", range},
      {"-2147483649", "i32", range},
      {"4294967295", "u32", "ok:4294967295"},
      {"-1", "u32", range},
      {"4294967296", "u32", range},
      {"1.5", "f32", "ok:1.500000"},
      {"7", "f32", "ok:7.000000"},  // INTEGER accepted in a float column
      {"'12.5'", "f32", mismatch},   // text in a REAL column
      {"x'00'", "f32", mismatch},
      {"NULL", "f32", mismatch},
      {"0", "bool", "ok:0"},
      {"2", "bool", "ok:1"},
      {"'1'", "bool", mismatch},
      {"'abc'", "text", "ok:abc"},
      {"5", "text", mismatch},
      {"NULL", "text", mismatch},
      {"x'0102'", "blob", "ok:2"},
      {"zeroblob(0)", "blob", "ok:0"},
      {"'ab'", "blob", mismatch},
      {"NULL", "opt_i64", "ok:null"},
      {"9", "opt_i64", "ok:9"},
      {"1.0", "opt_i64", mismatch},
      {"NULL", "opt_text", "ok:null"},
      {"3", "opt_text", mismatch},
  };
  for (const auto& c : cases) EXPECT_EQ(decode(db, c.expr, c.getter), c.want) << c.expr << " as " << c.getter;
}

TEST(Stmt, TypeErrorTextNamesTheColumnAndCarriesTheSqlitePrefix) {
  Db db = memory_db();
  auto stmt = db.prepare("SELECT 'oops' AS latency_ms");
  ASSERT_TRUE(stmt.ok());
  ASSERT_TRUE(stmt->step().ok());
  auto v = stmt->get_f32(0);
  ASSERT_FALSE(v.ok());
  EXPECT_EQ(v.error().text(), "SQLite error: invalid column type TEXT at index 0 (latency_ms), expected REAL");
}

TEST(Stmt, NumberedParametersAndBindErrorsReportedAtStep) {
  Db db = memory_db();
  auto stmt = db.prepare("SELECT ?2 || ?1");
  ASSERT_TRUE(stmt.ok());
  // Bound in the order b, a but joined as ?2 || ?1, so the result ab shows that the index picks
  // the parameter, not the order of calls.
  stmt->bind_text(1, "b").bind_text(2, "a");
  ASSERT_TRUE(*stmt->step());
  EXPECT_EQ(*stmt->get_text(0), "ab");

  // The statement still stands on a row, and SQLite refuses to bind until it is reset.
  stmt->reset();
  stmt->bind_text(3, "x");  // there is no ?3
  // The bind returned SQLITE_RANGE and note_bind kept it; step() gives it back without running the
  // statement.
  auto r = stmt->step();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().primary_code(), SQLITE_RANGE);
}

TEST(Db, ErrorsAreValuesWithSqlitesMessage) {
  Db db = memory_db();
  auto bad = db.prepare("SELEC 1");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().primary_code(), SQLITE_ERROR);
  EXPECT_EQ(bad.error().text().rfind("SQLite error: ", 0), 0u);
  EXPECT_NE(bad.error().text().find("syntax error"), std::string::npos);

  ASSERT_TRUE(db.exec("CREATE TABLE t (k INTEGER PRIMARY KEY)").ok());
  ASSERT_TRUE(db.exec("INSERT INTO t VALUES (1)").ok());
  auto dup = db.exec("INSERT INTO t VALUES (1)");
  ASSERT_FALSE(dup.ok());
  // exec() passes on SQLite's extended code, 1555 for a primary key clash; its primary part is 19,
  // SQLITE_CONSTRAINT.
  EXPECT_EQ(dup.error().primary_code(), SQLITE_CONSTRAINT);
}

TEST(Db, CachedStatementIsPreparedOnceAndEveryUseStartsAfresh) {
  Db db = memory_db();
  ASSERT_TRUE(db.exec("CREATE TABLE t (k INTEGER PRIMARY KEY)").ok());
  const std::string insert = "INSERT INTO t VALUES (?1)";
  auto first = db.cached(insert);
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE((*first)->bind_int(1, 1).run().ok());
  // A failed run (duplicate key) leaves nothing behind for the next use.
  auto again = db.cached(insert);
  ASSERT_TRUE(again.ok());
  // The same address means that the entry in the map was returned and the SQL was not compiled
  // again.
  EXPECT_EQ(*again, *first);
  auto dup = (*again)->bind_int(1, 1).run();
  ASSERT_FALSE(dup.ok());
  EXPECT_EQ(dup.error().primary_code(), SQLITE_CONSTRAINT);
  // Follows a failed run of the same statement; the reset inside cached() lets key 2 be bound and
  // inserted, so the table ends up with keys 1 and 2.
  ASSERT_TRUE((*db.cached(insert))->bind_int(1, 2).run().ok());
  EXPECT_EQ(testing::query_int(db, "SELECT COUNT(*) FROM t"), 2);

  // A read left half way starts again from the first row on its next use.
  auto read = db.cached("SELECT k FROM t ORDER BY k");
  ASSERT_TRUE(read.ok() && *(*read)->step());
  EXPECT_EQ(*(*read)->get_i64(0), 1);
  ASSERT_TRUE(*(*read)->step());
  // read and reread point to one statement. The step above had moved it to key 2, and this call
  // resets it, so the next step gives key 1 again.
  auto reread = db.cached("SELECT k FROM t ORDER BY k");
  ASSERT_TRUE(*(*reread)->step());
  EXPECT_EQ(*(*reread)->get_i64(0), 1);

  EXPECT_FALSE(db.cached("SELEC 1").ok());
}

TEST(ImmediateTxn, RollsBackUnlessCommitted) {
  Db db = memory_db();
  ASSERT_TRUE(db.exec("CREATE TABLE t (v INTEGER)").ok());
  {
    auto txn = ImmediateTxn::begin(db);
    ASSERT_TRUE(txn.ok());
    ASSERT_TRUE(db.exec("INSERT INTO t VALUES (1)").ok());
    EXPECT_TRUE(db.in_transaction());
  }
  // The block ended without commit(), so the destructor ran ROLLBACK and the inserted row is gone.
  EXPECT_FALSE(db.in_transaction());
  EXPECT_EQ(testing::query_int(db, "SELECT COUNT(*) FROM t"), 0);
  {
    auto txn = ImmediateTxn::begin(db);
    ASSERT_TRUE(txn.ok());
    ASSERT_TRUE(db.exec("INSERT INTO t VALUES (2)").ok());
    ASSERT_TRUE(txn->commit().ok());
  }
  // Counts the row with 2 alone; after commit() the destructor finds a null pointer and does
  // nothing.
  EXPECT_EQ(testing::query_int(db, "SELECT COUNT(*) FROM t"), 1);
}

struct Sample {
  int64_t ts;
  float latency;
};

// Stops at the first column that fails, so a row yields one error at most, and ts is checked
// before latency.
StoreResult<Sample> decode_sample(const Stmt& s) {
  auto ts = s.get_i64(0);
  if (!ts.ok()) return util::err(ts.error());
  auto lat = s.get_f32(1);
  if (!lat.ok()) return util::err(lat.error());
  return Sample{*ts, *lat};
}

TEST(CollectRows, DropsUndecodableRowsWithOneLineEachAndKeepsTheRest) {
  Db db = memory_db();
  // Column affinity leaves values it cannot convert without loss: 'high' stays TEXT in the REAL
  // column and 4.5 stays REAL in the INTEGER column, while 30 is stored as 30.0. The second and
  // fourth rows therefore fail to decode.
  ASSERT_TRUE(db.exec("CREATE TABLE m (ts INTEGER NOT NULL, latency_ms REAL NOT NULL);"
                      "INSERT INTO m VALUES (1, 10.5), (2, 'high'), (3, 30), (4.5, 1.0);")
                  .ok());
  auto stmt = db.prepare("SELECT ts, latency_ms FROM m ORDER BY rowid");
  ASSERT_TRUE(stmt.ok());
  ::testing::internal::CaptureStderr();
  auto rows = collect_rows<Sample>(*stmt, "measurement", decode_sample);
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(rows.ok());
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].ts, 1);
  EXPECT_EQ((*rows)[1].ts, 3);
  EXPECT_FLOAT_EQ((*rows)[1].latency, 30.0f);
  EXPECT_EQ(err,
            "[zr-daemon] store: dropping undecodable measurement row: SQLite error: invalid column type TEXT at "
            "index 1 (latency_ms), expected REAL\n"
            "[zr-daemon] store: dropping undecodable measurement row: SQLite error: invalid column type REAL at "
            "index 0 (ts), expected INTEGER\n");
}

TEST(CollectRows, AStepFailureEndsTheListWithTheRowsReadSoFar) {
  Db db = memory_db();
  // abs() of the smallest integer overflows: the third row fails while stepping.
  ASSERT_TRUE(db.exec("CREATE TABLE m (ts INTEGER, v INTEGER);"
                      "INSERT INTO m VALUES (1, 1), (2, 2), (3, -9223372036854775808), (4, 4);")
                  .ok());
  auto stmt = db.prepare("SELECT ts, abs(v) FROM m");
  ASSERT_TRUE(stmt.ok());
  ::testing::internal::CaptureStderr();
  // Reads ts alone, which decodes in each row, so the failure can come only from stepping, where
  // abs(v) is computed.
  auto rows = collect_rows<int64_t>(*stmt, "measurement", [](const Stmt& s) { return s.get_i64(0); });
  std::string err = ::testing::internal::GetCapturedStderr();
  // The call still succeeds: the first two rows are kept, and the fourth is not reached although
  // it is valid.
  ASSERT_TRUE(rows.ok());
  EXPECT_EQ(rows->size(), 2u);
  EXPECT_EQ(err.rfind("[zr-daemon] store: dropping undecodable measurement row: SQLite error: integer overflow", 0),
            0u)
      << err;
}

}  // namespace
}  // namespace zr::store
