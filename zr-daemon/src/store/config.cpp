/*
 * Keeps the configuration as one serialized protobuf message in a row of the settings table and
 * works out from it the values other code runs on. A load reads the current row first and falls
 * back to an older hex-text row, which it converts through the normal save path. Decoded bytes are
 * normalised and clamped before they are returned, and a save clamps again, so out-of-range
 * numbers are corrected on both sides of the store. Store errors travel up as results until
 * load_config_sync, which logs them and returns defaults.
 */
#include "store/config.h"

#include <algorithm>
#include <string>

#include "frame/frame.h"
#include "util/log_line.h"
#include "util/settings_range.h"

namespace zr::store {

namespace {

// The value under this key is read and written as a raw blob; the one under the legacy key is text
// holding the same kind of message in hex.
constexpr const char* kCurrentKey = "config_proto_v1";
constexpr const char* kLegacyKey = "config";

using store::StoreError;
using store::StoreResult;

// What a settings row holds: nothing, a value of the expected storage class,
// or a value of another class (which counts as missing).
struct Setting {
  bool found = false;
  bool right_type = false;
  std::string bytes;
};

// An error comes back only when preparing or stepping the statement fails. No row leaves found
// false; a row whose value can't be fetched as the wanted class leaves found true and right_type
// false, so callers must check both before using bytes.
StoreResult<Setting> read_setting(store::Store& store, const char* key, bool want_blob) {
  auto stmt = store.db().prepare("SELECT value FROM settings WHERE key = ?1");
  if (!stmt.ok()) return util::err(stmt.error());
  stmt->bind_text(1, key);
  auto row = stmt->step();
  if (!row.ok()) return util::err(row.error());
  Setting s;
  if (!*row) return s;
  s.found = true;
  if (want_blob) {
    auto blob = stmt->get_blob(0);
    if (blob.ok()) {
      s.right_type = true;
      s.bytes.assign(blob->begin(), blob->end());
    }
  } else {
    auto text = stmt->get_text(0);
    if (text.ok()) {
      s.right_type = true;
      s.bytes = std::move(text).value();
    }
  }
  return s;
}

// Fills in what a stored message may lack. An unspecified size_kind is derived from the size
// string: "tiny" gives TINY, while an empty or unknown string gives COMPACT. A size_kind already
// set wins over the string.
void normalise(Config& config) {
  if (config.has_overlay() && config.overlay().size_kind() == korvanelle::v1::OVERLAY_SIZE_UNSPECIFIED) {
    const std::string& size = config.overlay().size();
    auto kind = size == "expanded" ? korvanelle::v1::OVERLAY_SIZE_EXPANDED
                : size == "tiny"   ? korvanelle::v1::OVERLAY_SIZE_TINY
                                   : korvanelle::v1::OVERLAY_SIZE_COMPACT;
    config.mutable_overlay()->set_size_kind(kind);
  }
  if (config.schema_version() == 0) config.set_schema_version(kConfigSchemaVersion);
  clamp_to_ranges(config);
}

std::optional<Config> decode(std::string_view bytes) {
  Config config;
  if (!frame::parse_strict(bytes, config).ok()) return std::nullopt;
  normalise(config);
  return config;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Changes config in place. The has_ checks matter because mutable_ would create an absent section,
// and later has_ checks would then see it as present.
void clamp_to_ranges(Config& config) {
  namespace range = util::settings;
  if (config.has_monitoring()) {
    auto& m = *config.mutable_monitoring();
    m.set_interval_ms(range::probe_interval_ms(m.interval_ms()));
    m.set_loss_threshold_pct(range::loss_threshold_pct(m.loss_threshold_pct()));
    m.set_latency_threshold_ms(range::latency_threshold_ms(m.latency_threshold_ms()));
    m.set_jitter_threshold_ms(range::jitter_threshold_ms(m.jitter_threshold_ms()));
  }
  if (config.has_logs())
    config.mutable_logs()->set_retention_hours(
        range::retention_hours(config.logs().retention_hours()));
  if (config.has_stream())
    config.mutable_stream()->set_port(range::stream_port(config.stream().port()));
  // Only the upper bound is enforced here: 70000 becomes 65535, and 0 stays 0.
  if (config.has_custom_target() && config.custom_target().port() > 65535) {
    config.mutable_custom_target()->set_port(65535);
  }
}

// Sets size and size_kind to the same choice, since normalise doesn't run on this result.
Config default_config() {
  Config c;
  auto* m = c.mutable_monitoring();
  m->set_interval_ms(200);
  m->set_loss_threshold_pct(2.0f);
  m->set_latency_threshold_ms(150.0f);
  m->set_jitter_threshold_ms(30.0f);
  auto* o = c.mutable_overlay();
  o->set_enabled(true);
  o->set_size("compact");
  o->set_position_x(100.0);
  o->set_position_y(100.0);
  o->set_opacity(1.0f);
  o->set_size_kind(korvanelle::v1::OVERLAY_SIZE_COMPACT);
  auto* n = c.mutable_notifications();
  n->set_on_incident(true);
  n->set_on_recovery(true);
  n->set_sound(false);
  c.mutable_general()->set_start_monitoring_on_launch(true);
  c.mutable_logs()->set_retention_hours(2);
  // Calling mutable_ is enough to make these two sections present, with their fields at protobuf
  // defaults.
  c.mutable_custom_target();
  c.mutable_stream();
  c.set_schema_version(kConfigSchemaVersion);
  return c;
}

// Two digits make one byte, high digit first: "1aF0" gives 26 and 240. An odd length or any
// non-hex character rejects the whole text, while empty text gives an empty vector, not nullopt.
std::optional<std::vector<uint8_t>> hex_decode(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<uint8_t> out;
  out.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    int hi = hex_value(text[i]);
    int lo = hex_value(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  return out;
}

StoreResult<Config> load_config_checked(store::Store& store) {
  auto current = read_setting(store, kCurrentKey, /*want_blob=*/true);
  if (!current.ok()) return util::err(current.error());
  if (current->found && current->right_type) {
    // Undecodable bytes give the defaults; the bad value stays until the
    // next save replaces it.
    if (auto config = decode(current->bytes)) return *config;
    // The legacy row isn't consulted here: a blob under the current key takes precedence even when
    // it can't be decoded.
    return default_config();
  }

  auto legacy = read_setting(store, kLegacyKey, /*want_blob=*/false);
  if (!legacy.ok()) return util::err(legacy.error());
  if (!legacy->found || !legacy->right_type) return default_config();
  auto bytes = hex_decode(legacy->bytes);
  if (!bytes) return default_config();
  auto config = decode(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!config) return default_config();
  // Convert once; the legacy row goes only when the new one is safely stored.
  if (save_config_sync(store, *config).ok()) (void)delete_setting(store);
  // The converted config is returned even if saving it failed; the legacy row is then still there
  // for the next load to try again.
  return *config;
}

// The caller can't tell defaults used after a store error from real settings. Saving such a result
// would overwrite the stored row.
Config load_config_sync(store::Store& store) {
  auto config = load_config_checked(store);
  if (config.ok()) return std::move(config).value();
  util::log_line("[zr-daemon] config read failed (" + config.error().text() + "); using defaults");
  return default_config();
}

// Refuses a config with a newer schema version, since stamping it with this one would mislabel it.
// Clamping is done on a copy, so the caller's config can differ from what was stored.
StoreResult<void> save_config_sync(store::Store& store, const Config& config) {
  if (config.schema_version() > kConfigSchemaVersion) {
    return util::err(StoreError::other("config schema " + std::to_string(config.schema_version()) +
                                       " is newer than supported schema " + std::to_string(kConfigSchemaVersion)));
  }
  Config copy = config;
  copy.set_schema_version(kConfigSchemaVersion);
  clamp_to_ranges(copy);
  std::string bytes;
  if (!copy.SerializeToString(&bytes)) return util::err(StoreError::other("config encode failed"));
  auto stmt = store.db().prepare("INSERT OR REPLACE INTO settings (key, value) VALUES (?1, ?2)");
  if (!stmt.ok()) return util::err(stmt.error());
  stmt->bind_text(1, kCurrentKey).bind_blob(2, bytes.data(), bytes.size());
  return stmt->run();
}

// Removes only the legacy row; the current one is untouched.
StoreResult<void> delete_setting(store::Store& store) {
  auto stmt = store.db().prepare("DELETE FROM settings WHERE key = ?1");
  if (!stmt.ok()) return util::err(stmt.error());
  stmt->bind_text(1, kLegacyKey);
  return stmt->run();
}

// A section present in the patch replaces the whole old section, so a field left unset within it
// falls back to its protobuf default. Absent sections keep their values. Nothing is clamped here.
void apply_patch(Config& config, const ConfigPatch& patch) {
  if (patch.has_monitoring()) config.mutable_monitoring()->CopyFrom(patch.monitoring());
  if (patch.has_overlay()) config.mutable_overlay()->CopyFrom(patch.overlay());
  if (patch.has_notifications()) config.mutable_notifications()->CopyFrom(patch.notifications());
  if (patch.has_general()) config.mutable_general()->CopyFrom(patch.general());
  if (patch.has_logs()) config.mutable_logs()->CopyFrom(patch.logs());
  if (patch.has_custom_target()) config.mutable_custom_target()->CopyFrom(patch.custom_target());
  if (patch.has_stream()) config.mutable_stream()->CopyFrom(patch.stream());
}

// Without a monitoring section the engine's own default thresholds apply; otherwise values are
// clamped again, because config may have been patched since it was loaded.
engine::Thresholds effective_thresholds(const Config& config) {
  engine::Thresholds t;
  if (!config.has_monitoring()) return t;
  const auto& m = config.monitoring();
  t.loss_pct = util::settings::loss_threshold_pct(m.loss_threshold_pct());
  t.latency_ms = util::settings::latency_threshold_ms(m.latency_threshold_ms());
  t.jitter_ms = util::settings::jitter_threshold_ms(m.jitter_threshold_ms());
  return t;
}

// An absent section is treated as an interval of 0, which goes through the same range function as
// a stored value.
uint64_t effective_interval_ms(const Config& config) {
  return util::settings::probe_interval_ms(
      config.has_monitoring() ? config.monitoring().interval_ms() : 0);
}

uint64_t effective_retention_hours(const Config& config) {
  return util::settings::retention_hours(config.has_logs() ? config.logs().retention_hours() : 0);
}

// Hours to milliseconds: 2 hours give 7,200,000.
uint64_t effective_retention_ms(const Config& config) { return effective_retention_hours(config) * 3'600'000; }

}  // namespace zr::store
