/*
 * Checks how incident rows decode and convert. The database tests write rows as raw SQL literals
 * into a fresh in-memory store, so that they can hold values the decoder must refuse, and read
 * them back through kIncidentSelect. The conversion tests skip the database: they fill an
 * IncidentRow by hand and change fields between conversions.
 */
#include "store/incident_row.h"

#include <gtest/gtest.h>

#include "store/rows.h"
#include "store/testing/test_support.h"

namespace zr::store {
namespace {

Store memory_store() {
  auto s = Store::open(":memory:");
  EXPECT_TRUE(s.ok());
  return std::move(s).value();
}

// Inserts an incident row; `values` lists the sixteen columns as SQL literals.
void insert_raw(Store& s, const std::string& values) {
  // The values are pasted into the statement as they are, so a string must bring its own quotes.
  auto r = s.db().exec(
      "INSERT INTO incidents (id, start_ts, end_ts, classification, confidence, peak_latency_ms, peak_jitter_ms, "
      "peak_loss_pct, verdict_text, verdict_culprit, net_kind, net_name, net_vpn, net_rssi, path_trace, "
      "evidence_text) VALUES (" + values + ")");
  ASSERT_TRUE(r.ok()) << r.error().text();
}

// Returns the decode result itself, so a test can expect success or failure; a missing row is
// reported at the step.
StoreResult<IncidentRow> decode_only(Store& s, const std::string& id) {
  auto stmt = s.db().prepare(std::string(kIncidentSelect) + "FROM incidents WHERE id = ?1");
  stmt->bind_text(1, id);
  EXPECT_TRUE(*stmt->step());
  return row_to_incident(*stmt);
}

// Neighbouring columns of the same type hold different values, so two swapped indexes would fail a
// check.
TEST(RowToIncident, ReadsEveryColumnByPosition) {
  Store s = memory_store();
  insert_raw(s, "'incident-1-1', 1000, NULL, 2, 0.75, 0, 12.5, 40, 'ISP trouble', 3, 1, 'Home', 1, -61, "
                "'1,192.0.2.1,1.5,0', '1|Router reachable\n0|Internet reachable'");
  auto row = decode_only(s, "incident-1-1");
  ASSERT_TRUE(row.ok()) << row.error().text();
  EXPECT_EQ(row->id, "incident-1-1");
  EXPECT_EQ(row->start_ts, 1000);
  EXPECT_FALSE(row->end_ts);
  EXPECT_EQ(row->classification, 2);
  EXPECT_FLOAT_EQ(row->confidence, 0.75f);
  EXPECT_FLOAT_EQ(row->peak_jitter_ms, 12.5f);
  EXPECT_FLOAT_EQ(row->peak_loss_pct, 40.0f);  // an INTEGER in a REAL column is fine
  EXPECT_EQ(row->verdict_text, "ISP trouble");
  EXPECT_EQ(row->verdict_culprit, 3);
  EXPECT_EQ(row->net_kind, 1);
  EXPECT_EQ(row->net_name, "Home");
  EXPECT_EQ(row->net_vpn, true);
  EXPECT_EQ(row->net_rssi, -61);
  EXPECT_EQ(row->path_trace, "1,192.0.2.1,1.5,0");
}

// Each case has one bad column in an otherwise valid row. The class 2147483648 is one above the
// 32-bit maximum, and the signal 4294967296 is 2^32, which a bare cast to 32 bits would turn into
// a plausible 0.
TEST(RowToIncident, UndecodableRowsAreRefused) {
  // Fills the last eight columns with valid values, so a case using it spells out only the first
  // eight.
  const std::string ok_tail = ", 'v', 3, NULL, NULL, NULL, NULL, NULL, NULL";
  struct {
    const char* name;
    std::string values;
  } cases[] = {
      {"text start_ts", "'i', 'soon', NULL, 2, 0.5, 0, 0, 0" + ok_tail},
      {"real start_ts", "'i', 1.5, NULL, 2, 0.5, 0, 0, 0" + ok_tail},
      {"class above 2^31", "'i', 1, NULL, 2147483648, 0.5, 0, 0, 0" + ok_tail},
      {"text in a REAL column", "'i', 1, NULL, 2, 'high', 0, 0, 0" + ok_tail},
      {"blob verdict text", "'i', 1, NULL, 2, 0.5, 0, 0, 0, x'76', 3, NULL, NULL, NULL, NULL, NULL, NULL"},
      {"rssi beyond 32 bits", "'i', 1, NULL, 2, 0.5, 0, 0, 0, 'v', 3, 1, 'n', 0, 4294967296, NULL, NULL"},
      {"blob evidence", "'i', 1, NULL, 2, 0.5, 0, 0, 0, 'v', 3, NULL, NULL, NULL, NULL, NULL, x'31'"},
  };
  for (const auto& c : cases) {
    // A new store per case, since the rows share the id i.
    Store s = memory_store();
    insert_raw(s, c.values);
    EXPECT_FALSE(decode_only(s, "i").ok()) << c.name;
  }
  // A text primary key may hold NULL in SQLite; such a row has no id.
  Store s = memory_store();
  insert_raw(s, "NULL, 1, NULL, 2, 0.5, 0, 0, 0" + ok_tail);
  // No WHERE on the id here: in SQL a comparison with NULL matches no row, so decode_only could
  // not find it.
  auto stmt = s.db().prepare(std::string(kIncidentSelect) + "FROM incidents");
  ASSERT_TRUE(*stmt->step());
  EXPECT_FALSE(row_to_incident(*stmt).ok());
}

TEST(LatestOpenIncident, NewestOpenRowAndUndecodableOnesDroppedWithALine) {
  Store s = memory_store();
  // An empty table is a success holding no incident, distinct from an error.
  auto none = latest_open_incident(s);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(*none);

  // The closed row starts later than both open ones, so filter and ordering are both tested: 3000
  // is passed over and 2000 beats 1000.
  insert_raw(s, "'old-open', 1000, NULL, 1, 0.5, 0, 0, 0, 'v', 1, NULL, NULL, NULL, NULL, NULL, NULL");
  insert_raw(s, "'closed', 3000, 3500, 1, 0.5, 0, 0, 0, 'v', 1, NULL, NULL, NULL, NULL, NULL, NULL");
  insert_raw(s, "'newer-open', 2000, NULL, 1, 0.5, 0, 0, 0, 'v', 1, NULL, NULL, NULL, NULL, NULL, NULL");
  auto row = latest_open_incident(s);
  ASSERT_TRUE(row.ok());
  ASSERT_TRUE(*row);
  EXPECT_EQ((*row)->id, "newer-open");

  // Text in net_kind makes this row undecodable, and 4000 makes it the newest.
  insert_raw(s, "'broken-open', 4000, NULL, 1, 0.5, 0, 0, 0, 'v', 1, 'wifi', NULL, NULL, NULL, NULL, NULL");
  ::testing::internal::CaptureStderr();
  auto after = latest_open_incident(s);
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(after.ok());
  EXPECT_FALSE(*after);  // the newest open row is the broken one; it is dropped, not replaced by an older one
  // rfind with position 0 matches only at the start, making this a prefix check.
  EXPECT_EQ(err.rfind("[zr-daemon] store: dropping undecodable open incident row: SQLite error: ", 0), 0u) << err;
}

TEST(IncidentRow, IntoRuntimeMapsNumbersAndOptionalValues) {
  IncidentRow row;
  row.id = "incident-5-1";
  row.start_ts = 5000;
  row.classification = 2;
  row.confidence = 0.8f;
  row.peak_latency_ms = 0.0f;
  row.peak_jitter_ms = 3.0f;
  row.peak_loss_pct = 25.0f;
  row.verdict_text = "Your provider";
  row.verdict_culprit = 2;
  row.evidence_text = "1|Router reachable\n0|Internet reachable";
  row.path_trace = "1,192.0.2.1,1.0,1";

  incident::Incident inc = row.into_runtime();
  EXPECT_EQ(inc.id, "incident-5-1");
  EXPECT_EQ(inc.start_ts, 5000u);
  EXPECT_FALSE(inc.end_ts);
  EXPECT_EQ(inc.incident_class, model::IncidentKind::IspOrUpstream);
  EXPECT_EQ(inc.culprit, model::CulpritCode::Server);
  EXPECT_FALSE(inc.peak.latency_ms);
  EXPECT_FLOAT_EQ(inc.peak.jitter_ms, 3.0f);
  ASSERT_EQ(inc.evidence.size(), 2u);
  EXPECT_TRUE(inc.evidence[0].passed);
  EXPECT_EQ(inc.evidence[1].label, "Internet reachable");

  // Number 2 was checked above; 0, 6 and 9 all read as Inconclusive.
  struct {
    int32_t culprit;
    model::CulpritCode want;
  } culprits[] = {{1, model::CulpritCode::Local},        {3, model::CulpritCode::IspOrUpstream},
                  {4, model::CulpritCode::RemoteService}, {5, model::CulpritCode::DnsResolver},
                  {0, model::CulpritCode::Inconclusive},  {6, model::CulpritCode::Inconclusive},
                  {9, model::CulpritCode::Inconclusive}};
  for (const auto& c : culprits) {
    row.verdict_culprit = c.culprit;
    EXPECT_EQ(row.into_runtime().culprit, c.want) << c.culprit;
  }
  for (int32_t cls : {0, 7, -1}) {
    row.classification = cls;
    EXPECT_EQ(row.into_runtime().incident_class, model::IncidentKind::Indeterminate) << cls;
  }
  // A peak above 0 counts as measured, so 0.1 is kept where 0 left the field unset.
  row.peak_latency_ms = 0.1f;
  EXPECT_EQ(row.into_runtime().peak.latency_ms, 0.1f);
}

TEST(IncidentRow, NetworkPresentExactlyWhenKindIsStored) {
  IncidentRow row;
  // A name without a kind is not enough to give a context.
  row.net_name = "Home";
  EXPECT_FALSE(row.network());

  row.net_kind = 1;
  auto ctx = row.network();
  ASSERT_TRUE(ctx);
  EXPECT_EQ(ctx->kind(), korvanelle::v1::INTERFACE_KIND_WIFI);
  EXPECT_EQ(ctx->name(), "Home");
  EXPECT_FALSE(ctx->vpn());
  EXPECT_FALSE(ctx->has_rssi_dbm());
  EXPECT_FALSE(ctx->has_noise_dbm());

  // With the kind still set, the missing name reads as an empty string while tunnel flag and
  // signal come through.
  row.net_name.reset();
  row.net_vpn = true;
  row.net_rssi = -70;
  ctx = row.network();
  EXPECT_EQ(ctx->name(), "");
  EXPECT_TRUE(ctx->vpn());
  EXPECT_EQ(ctx->rssi_dbm(), -70);
}

}  // namespace
}  // namespace zr::store
