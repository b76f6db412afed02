/*
 * Runs the stored configuration against a real in-memory SQLite database: defaults, loading,
 * saving, patching, effective values and the legacy hex row. Rows get into the settings table by
 * two routes: save_config_sync, which clamps, and raw inserts, which bypass the clamp and so can
 * hold out-of-range, undecodable or wrongly typed values. Results are read back through the
 * loader, or straight from the table where the loader's own clamp would hide what was stored. Each
 * test or table case opens its own store, so no row carries over from one to the next.
 */
#include "store/config.h"

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <limits>

#include <cmath>
#include <functional>

#include "store/testing/test_support.h"

namespace zr::store {
namespace {

using google::protobuf::util::MessageDifferencer;
using store::Store;
using store::testing::query_int;

// SQLite gives each ":memory:" connection a new private database. The settings table is there
// right after open, as the tests query it with no set-up of their own.
Store memory_store() {
  auto s = Store::open(":memory:");
  EXPECT_TRUE(s.ok());
  return std::move(s).value();
}

// Unlike save_config_sync, this neither clamps nor sets schema_version, so the bytes can look like
// a row from another version.
std::string encode(const Config& c) {
  std::string bytes;
  c.SerializeToString(&bytes);
  return bytes;
}

// Two digits per byte, high half first: 0x7f becomes "7f". The loop variable must be unsigned,
// since a signed 0xff would shift to -1 and index before the digit table.
std::string to_hex(const std::string& bytes, bool upper = false) {
  static const char* lower_digits = "0123456789abcdef";
  static const char* upper_digits = "0123456789ABCDEF";
  const char* d = upper ? upper_digits : lower_digits;
  std::string out;
  for (unsigned char b : bytes) {
    out += d[b >> 4];
    out += d[b & 15];
  }
  return out;
}

// Binds the value as a BLOB, the type the loader demands under "config_proto_v1"; the explicit
// length keeps zero bytes inside the message. The assertion leaves only this helper on failure,
// not the calling test.
void put_blob(Store& s, const std::string& key, const std::string& bytes) {
  auto stmt = s.db().prepare("INSERT OR REPLACE INTO settings (key, value) VALUES (?1, ?2)");
  stmt->bind_text(1, key).bind_blob(2, bytes.data(), bytes.size());
  ASSERT_TRUE(stmt->run().ok());
}

// The same row with a TEXT value: the type the legacy "config" row has, and one that makes a
// "config_proto_v1" row count as missing.
void put_text(Store& s, const std::string& key, const std::string& text) {
  auto stmt = s.db().prepare("INSERT OR REPLACE INTO settings (key, value) VALUES (?1, ?2)");
  stmt->bind_text(1, key).bind_text(2, text);
  ASSERT_TRUE(stmt->run().ok());
}

// Counts a row whatever type its value has, so 0 after a load means that the legacy row was
// deleted and 1 that it was kept.
int64_t rows_with_key(Store& s, const std::string& key) {
  return query_int(s.db(), "SELECT COUNT(*) FROM settings WHERE key = '" + key + "'");
}

TEST(DefaultConfig, EverySectionPresentWithTheShippedValues) {
  Config c = default_config();
  // Presence needs its own check: protobuf answers a read of an absent section with default field
  // values, so the expectations on false below would pass without the section.
  EXPECT_TRUE(c.has_monitoring() && c.has_overlay() && c.has_notifications() && c.has_general() && c.has_logs() &&
              c.has_custom_target() && c.has_stream());
  EXPECT_EQ(c.schema_version(), 1u);
  EXPECT_EQ(c.monitoring().interval_ms(), 200u);
  // The overlay size is held twice, as text and as an enum, and the two have to agree.
  EXPECT_EQ(c.overlay().size(), "compact");
  EXPECT_EQ(c.overlay().size_kind(), korvanelle::v1::OVERLAY_SIZE_COMPACT);
  EXPECT_DOUBLE_EQ(c.overlay().position_x(), 100.0);
  EXPECT_TRUE(c.notifications().on_incident());
  EXPECT_FALSE(c.notifications().sound());
  EXPECT_TRUE(c.general().start_monitoring_on_launch());
  EXPECT_EQ(c.logs().retention_hours(), 2u);
  EXPECT_FALSE(c.stream().enabled());
}

TEST(LoadConfig, EmptyTableGivesTheDefaultsAndWritesNothing) {
  Store s = memory_store();
  auto c = load_config_checked(s);
  ASSERT_TRUE(c.ok());
  EXPECT_TRUE(MessageDifferencer::Equals(*c, default_config()));
  // The row count shows that falling back to the defaults did not also save them.
  EXPECT_EQ(query_int(s.db(), "SELECT COUNT(*) FROM settings"), 0);
}

// A stored value out of its range (written by another version, or by hand)
// is read within it, so that what is in force, answered and mirrored is one
// value.
TEST(LoadConfig, StoredValuesAreReadWithinTheirRanges) {
  Store s = memory_store();
  Config stored;
  // 50 lies below the interval's range and the retention of 500 above its own, while the latency
  // of 80 is valid and has to survive. The jitter threshold is left unset, so it reads as 0 and
  // takes its default.
  stored.mutable_monitoring()->set_interval_ms(50);
  stored.mutable_monitoring()->set_loss_threshold_pct(0.0f);
  stored.mutable_monitoring()->set_latency_threshold_ms(80.0f);
  stored.mutable_logs()->set_retention_hours(500);
  // False is a legitimate stored value; the loader must not replace it with the shipped default of
  // true.
  stored.mutable_general()->set_start_monitoring_on_launch(false);
  // As another version or a hand would have written it: raw bytes.
  std::string bytes;
  ASSERT_TRUE(stored.SerializeToString(&bytes));
  auto insert = s.db().prepare("INSERT INTO settings (key, value) VALUES ('config_proto_v1', ?1)");
  ASSERT_TRUE(insert.ok());
  insert->bind_blob(1, bytes.data(), bytes.size());
  ASSERT_TRUE(insert->run().ok());

  Config c = load_config_sync(s);
  EXPECT_EQ(c.monitoring().interval_ms(), 100u);
  EXPECT_EQ(c.logs().retention_hours(), 168u);
  EXPECT_FALSE(c.general().start_monitoring_on_launch());
  EXPECT_FALSE(c.has_overlay());  // absent sections stay absent
  EXPECT_EQ(c.schema_version(), 1u);

  EXPECT_EQ(effective_interval_ms(c), 100u);
  EXPECT_EQ(effective_retention_hours(c), 168u);
  // 168 h * 3,600,000 ms = 604,800,000 ms.
  EXPECT_EQ(effective_retention_ms(c), 604'800'000u);
  auto t = effective_thresholds(c);
  EXPECT_EQ(t.loss_pct, 2.0f);  // 0 keeps the default
  EXPECT_EQ(t.latency_ms, 80.0f);
  EXPECT_EQ(t.jitter_ms, 30.0f);
}

// What an update carries is stored within the ranges, NaN and infinities
// never: the table of the values that once went in as sent.
TEST(SaveConfig, EveryValueIsStoredWithinItsRange) {
  const float nan = std::numeric_limits<float>::quiet_NaN(),
              inf = std::numeric_limits<float>::infinity();
  // `stored` is a function so that the same check can be put to the raw row and to the loaded
  // configuration. Out-of-range values do not all move to the nearest bound: stream port 70000 is
  // capped at 65535, but port 80 becomes the default 8787, and interval 0 becomes 200 rather than
  // 100.
  struct Row {
    const char* name;
    std::function<void(Config&)> set;
    std::function<bool(const Config&)> stored;
  } rows[] = {
      {"interval 2^32-1", [](Config& c) { c.mutable_monitoring()->set_interval_ms(4294967295u); },
       [](const Config& c) { return c.monitoring().interval_ms() == 10'000; }},
      {"interval 0", [](Config& c) { c.mutable_monitoring()->set_interval_ms(0); },
       [](const Config& c) { return c.monitoring().interval_ms() == 200; }},
      {"thresholds NaN, +inf, -inf",
       [&](Config& c) {
         // These need a test for finiteness, not just for order: NaN compares false with any
         // number, and +inf passes a plain "above 0" check. All three fall back to the defaults,
         // so an infinite loss would not be capped at 100 either.
         c.mutable_monitoring()->set_loss_threshold_pct(nan);
         c.mutable_monitoring()->set_latency_threshold_ms(inf);
         c.mutable_monitoring()->set_jitter_threshold_ms(-inf);
       },
       [](const Config& c) {
         return c.monitoring().loss_threshold_pct() == 2.0f &&
                c.monitoring().latency_threshold_ms() == 150.0f &&
                c.monitoring().jitter_threshold_ms() == 30.0f;
       }},
      {"loss 250 %", [](Config& c) { c.mutable_monitoring()->set_loss_threshold_pct(250); },
       [](const Config& c) { return c.monitoring().loss_threshold_pct() == 100.0f; }},
      {"retention 100000 h", [](Config& c) { c.mutable_logs()->set_retention_hours(100000); },
       [](const Config& c) { return c.logs().retention_hours() == 168; }},
      {"retention 0", [](Config& c) { c.mutable_logs()->set_retention_hours(0); },
       [](const Config& c) { return c.logs().retention_hours() == 2; }},
      {"stream port 70000", [](Config& c) { c.mutable_stream()->set_port(70000); },
       [](const Config& c) { return c.stream().port() == 65535; }},
      {"stream port 80", [](Config& c) { c.mutable_stream()->set_port(80); },
       [](const Config& c) { return c.stream().port() == 8787; }},
      {"stream port 9000 kept", [](Config& c) { c.mutable_stream()->set_port(9000); },
       [](const Config& c) { return c.stream().port() == 9000; }},
      {"custom port 70000", [](Config& c) { c.mutable_custom_target()->set_port(70000); },
       [](const Config& c) { return c.custom_target().port() == 65535; }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Store s = memory_store();
    // Starting from the full defaults leaves a single section changed per case.
    Config config = default_config();
    r.set(config);
    ASSERT_TRUE(save_config_sync(s, config).ok());
    // Read back raw, without the loader's own clamp.
    auto stmt = s.db().prepare("SELECT value FROM settings WHERE key = 'config_proto_v1'");
    ASSERT_TRUE(stmt.ok());
    // The step yields a bool that tells whether there is a row, so a save that wrote nothing fails
    // here, before the value is read.
    ASSERT_TRUE(*stmt->step());
    auto blob = stmt->get_blob(0);
    ASSERT_TRUE(blob.ok());
    Config raw;
    ASSERT_TRUE(raw.ParseFromArray(blob->data(), static_cast<int>(blob->size())));
    EXPECT_TRUE(r.stored(raw)) << raw.ShortDebugString();
    // Loading clamps a second time, which must leave a value that is already in range unchanged.
    EXPECT_TRUE(r.stored(load_config_sync(s)));
  }
}

TEST(EffectiveValues, ClampsAndDefaults) {
  // The expected values cover interval, retention and latency in each case, so the two that a case
  // does not touch must stay at 200, 2 or 150.
  struct {
    const char* name;
    std::function<void(Config&)> set;
    uint64_t interval, hours;
    float latency;
  } cases[] = {
      {"no sections", [](Config&) {}, 200, 2, 150.0f},
      {"interval 0", [](Config& c) { c.mutable_monitoring()->set_interval_ms(0); }, 200, 2, 150.0f},
      {"interval 50", [](Config& c) { c.mutable_monitoring()->set_interval_ms(50); }, 100, 2, 150.0f},
      {"interval 20000", [](Config& c) { c.mutable_monitoring()->set_interval_ms(20000); }, 10000, 2, 150.0f},
      {"interval 250", [](Config& c) { c.mutable_monitoring()->set_interval_ms(250); }, 250, 2, 150.0f},
      {"retention 0", [](Config& c) { c.mutable_logs()->set_retention_hours(0); }, 200, 2, 150.0f},
      {"retention 48", [](Config& c) { c.mutable_logs()->set_retention_hours(48); }, 200, 48, 150.0f},
      {"retention 500", [](Config& c) { c.mutable_logs()->set_retention_hours(500); }, 200, 168, 150.0f},
      {"latency negative", [](Config& c) { c.mutable_monitoring()->set_latency_threshold_ms(-5); }, 200, 2, 150.0f},
      {"latency NaN", [](Config& c) { c.mutable_monitoring()->set_latency_threshold_ms(NAN); }, 200, 2, 150.0f},
      {"latency 90", [](Config& c) { c.mutable_monitoring()->set_latency_threshold_ms(90); }, 200, 2, 90.0f},
  };
  for (const auto& c : cases) {
    // Begins empty, not from default_config, and skips the loader. The effective_ functions
    // therefore have to cope with absent sections and raw values on their own: an interval of 50
    // gives 100 here with no clamp_to_ranges before it.
    Config cfg;
    c.set(cfg);
    EXPECT_EQ(effective_interval_ms(cfg), c.interval) << c.name;
    EXPECT_EQ(effective_retention_hours(cfg), c.hours) << c.name;
    EXPECT_EQ(effective_thresholds(cfg).latency_ms, c.latency) << c.name;
  }
}

TEST(LoadConfig, NormalisesOverlaySizeKindAndSchemaVersion) {
  // `kind` is the stored size_kind, with 0 for not set, and `want` the one after loading. A kind
  // that is set wins over the text ("tiny" with 3 stays 3). With 0 the text decides,
  // case-sensitively: "tiny" gives 1, but "Tiny", like the empty text, gives 2.
  struct {
    const char* size;
    int kind;
    int want;
  } cases[] = {{"tiny", 0, 1}, {"Tiny", 0, 2}, {"expanded", 0, 3}, {"", 0, 2}, {"compact", 0, 2}, {"tiny", 3, 3}};
  for (const auto& c : cases) {
    Store s = memory_store();
    Config stored;
    stored.mutable_overlay()->set_size(c.size);
    // The generated setter takes the enum type, and C++ does not convert the table's int to it
    // implicitly.
    stored.mutable_overlay()->set_size_kind(static_cast<korvanelle::v1::OverlaySize>(c.kind));
    put_blob(s, "config_proto_v1", encode(stored));  // schema_version 0
    Config got = load_config_sync(s);
    EXPECT_EQ(got.overlay().size_kind(), c.want) << c.size << "/" << c.kind;
    EXPECT_EQ(got.schema_version(), 1u);
  }
}

TEST(SaveConfig, NewerSchemaIsReadButNeverSaved) {
  Store s = memory_store();
  Config stored = default_config();
  stored.set_schema_version(7);
  // Kept to compare with the row byte for byte after the refused save.
  const std::string bytes = encode(stored);
  put_blob(s, "config_proto_v1", bytes);

  Config got = load_config_sync(s);
  // The loader must report 7 as it is. If it lowered the version to 1 as it raises 0 to 1, the
  // check in save_config_sync would pass and the newer row would be overwritten.
  EXPECT_EQ(got.schema_version(), 7u);
  auto saved = save_config_sync(s, got);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().text(), "config schema 7 is newer than supported schema 1");
  auto stmt = s.db().prepare("SELECT value FROM settings WHERE key = 'config_proto_v1'");
  ASSERT_TRUE(*stmt->step());
  auto blob = stmt->get_blob(0);
  EXPECT_EQ(std::string(blob->begin(), blob->end()), bytes);
}

TEST(LoadConfig, WhatCountsAsMissingAndWhatGivesTheDefaults) {
  Config legacy_cfg;
  // 24 differs from the default of 2, so the retention alone tells which source a load used.
  legacy_cfg.mutable_logs()->set_retention_hours(24);
  // Upper-case digits here and lower-case ones in the migration test cover both forms the decoder
  // accepts.
  const std::string legacy_hex = to_hex(encode(legacy_cfg), /*upper=*/true);

  struct {
    const char* name;
    std::function<void(Store&)> seed;
    uint32_t want_retention;  // 2 = the defaults
    // The legacy row goes only after a successful conversion. 1 means that it was kept, because it
    // was not consulted or could not be decoded.
    int64_t legacy_rows_after;
  } cases[] = {
      {"undecodable blob gives defaults, legacy not consulted",
       [&](Store& s) {
         // In a protobuf varint the top bit of a byte says that another follows, so three 0xff
         // bytes end in the middle of a field tag and parsing fails. A BLOB under the current key
         // ends the search even so: the valid legacy row beside it is neither read nor deleted.
         put_blob(s, "config_proto_v1", "\xff\xff\xff");
         put_text(s, "config", legacy_hex);
       },
       2, 1},
      {"text under the current key counts as missing: legacy read",
       [&](Store& s) {
         // Here the type of the value decides, not its content: TEXT under the current key is
         // passed over and the legacy row is used and converted.
         put_text(s, "config_proto_v1", "not a blob");
         put_text(s, "config", legacy_hex);
       },
       24, 0},
      {"text under the current key and no legacy: defaults",
       [&](Store& s) { put_text(s, "config_proto_v1", "not a blob"); }, 2, 0},
      {"legacy of odd length stays", [&](Store& s) { put_text(s, "config", legacy_hex + "0"); }, 2, 1},
      {"legacy with a non-hex pair stays", [&](Store& s) { put_text(s, "config", "zz" + legacy_hex); }, 2, 1},
      {"legacy stored as a blob is not hex text", [&](Store& s) { put_blob(s, "config", legacy_hex); }, 2, 1},
  };
  for (const auto& c : cases) {
    Store s = memory_store();
    c.seed(s);
    auto got = load_config_checked(s);
    // Unusable data is no error, in contrast to a failed query: the load succeeds and yields the
    // defaults.
    ASSERT_TRUE(got.ok()) << c.name;
    EXPECT_EQ(effective_retention_hours(*got), c.want_retention) << c.name;
    EXPECT_EQ(rows_with_key(s, "config"), c.legacy_rows_after) << c.name;
  }
}

TEST(LoadConfig, LegacyHexRowIsMigratedOnceAndRemoved) {
  Store s = memory_store();
  Config legacy;
  legacy.mutable_monitoring()->set_interval_ms(500);
  // Only the text is set, so the expected enum value shows that a converted legacy row is
  // normalised like a current one.
  legacy.mutable_overlay()->set_size("tiny");
  put_text(s, "config", to_hex(encode(legacy)));

  Config first = load_config_sync(s);
  EXPECT_EQ(first.monitoring().interval_ms(), 500u);
  EXPECT_EQ(first.overlay().size_kind(), korvanelle::v1::OVERLAY_SIZE_TINY);
  EXPECT_EQ(rows_with_key(s, "config"), 0);
  // The type matters as much as the row. A value saved as TEXT would count as missing at the next
  // read, and with the legacy row gone the settings would be lost.
  EXPECT_EQ(query_int(s.db(), "SELECT COUNT(*) FROM settings WHERE key = 'config_proto_v1' AND typeof(value) = "
                              "'blob'"),
            1);

  // The next read uses the new row (changing it proves which row is read).
  Config changed = first;
  changed.mutable_monitoring()->set_interval_ms(700);
  ASSERT_TRUE(save_config_sync(s, changed).ok());
  EXPECT_EQ(load_config_sync(s).monitoring().interval_ms(), 700u);
}

TEST(LoadConfig, AFailedQueryIsAnErrorNotTheDefaults) {
  Store s = memory_store();
  Config mine = default_config();
  // 72 differs from the default, so falling back to the defaults cannot be mistaken for reading
  // the saved row.
  mine.mutable_logs()->set_retention_hours(72);
  ASSERT_TRUE(save_config_sync(s, mine).ok());
  // Make the table unreadable the way a damaged or locked database would.
  ASSERT_TRUE(s.db().exec("ALTER TABLE settings RENAME TO settings_gone").ok());

  auto checked = load_config_checked(s);
  ASSERT_FALSE(checked.ok());
  // rfind with position 0 can match only at the start, so a result of 0 means that the text begins
  // with this prefix.
  EXPECT_EQ(checked.error().text().rfind("SQLite error: no such table: settings", 0), 0u) << checked.error().text();

  ::testing::internal::CaptureStderr();
  // The same failure through the start-up path: the error becomes the defaults plus exactly one
  // line on stderr, which is why the capture encloses this call alone.
  Config fallback = load_config_sync(s);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(MessageDifferencer::Equals(fallback, default_config()));
  EXPECT_EQ(err, "[zr-daemon] config read failed (SQLite error: no such table: settings); using defaults\n");
}

TEST(ApplyPatch, PresentSectionsReplaceWholeAbsentOnesStay) {
  Config c = default_config();
  // Makes the overlay absent on both sides, to show that patching does not create a section.
  c.clear_overlay();
  // Values the patch below does not carry; they have to disappear with their sections, whereas a
  // field-by-field merge would keep them.
  c.mutable_stream()->set_enabled(true);
  c.mutable_stream()->set_port(9000);
  c.mutable_monitoring()->set_primary_target("192.0.2.10");

  ConfigPatch p;
  p.mutable_logs()->set_retention_hours(24);                // debug_mode goes with it (false)
  p.mutable_stream()->set_enabled(false);                   // back to false: a merge could not do this
  p.mutable_monitoring()->set_interval_ms(50);              // thresholds and target go back to 0 / ""
  apply_patch(c, p);

  EXPECT_EQ(c.logs().retention_hours(), 24u);
  EXPECT_FALSE(c.stream().enabled());
  EXPECT_EQ(c.stream().port(), 0u);
  // 50 is below the valid range and stays, because apply_patch does not clamp. Raising it to 100
  // is left to clamp_to_ranges, which the caller or the save applies later.
  EXPECT_EQ(c.monitoring().interval_ms(), 50u);
  EXPECT_EQ(c.monitoring().loss_threshold_pct(), 0.0f);
  EXPECT_EQ(c.monitoring().primary_target(), "");
  EXPECT_FALSE(c.has_overlay());  // absent in config and patch
  EXPECT_TRUE(c.notifications().on_incident());
  EXPECT_EQ(c.schema_version(), 1u);

  Config bare;
  ConfigPatch logs_only;
  // Calling the mutable accessor is enough to make the section present, with no field set.
  logs_only.mutable_logs();
  apply_patch(bare, logs_only);
  EXPECT_TRUE(bare.has_logs());  // an empty section is still a section
  EXPECT_FALSE(bare.has_monitoring());
}

TEST(SaveConfig, RoundTripsAndWritesVersionOne) {
  Store s = memory_store();
  // schema_version is left at 0, so the 1 read back was not supplied by the caller.
  Config c;
  c.mutable_custom_target()->set_host("192.0.2.7");
  c.mutable_custom_target()->set_port(3074);
  ASSERT_TRUE(save_config_sync(s, c).ok());
  Config back = load_config_sync(s);
  EXPECT_EQ(back.schema_version(), 1u);
  EXPECT_EQ(back.custom_target().host(), "192.0.2.7");
  // Saving must not fill absent sections with defaults.
  EXPECT_FALSE(back.has_monitoring());
}

TEST(HexDecode, Cases) {
  // An empty text gives an empty vector, which is a result, unlike nullopt for a refusal. "00ff7F"
  // mixes cases and gives three bytes; "abc" fails on its odd length. " 0" has an even length but
  // must fail too, though number parsers such as strtol would skip the space.
  struct {
    std::string text;
    std::optional<std::vector<uint8_t>> want;
  } cases[] = {
      {"", std::vector<uint8_t>{}},
      {"00ff7F", std::vector<uint8_t>{0x00, 0xff, 0x7f}},
      {"abc", std::nullopt},
      {"0g", std::nullopt},
      {" 0", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(hex_decode(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace zr::store
