// The service's configuration as stored in the settings table: one
// korvanelle.v1.Config, wire-encoded, as a BLOB under "config_proto_v1"
// (always written with schema_version 1). An older version kept the same
// bytes as hex text under "config"; the first read converts that row once
// and deletes it.
//
// Every store call below needs the caller to hold the store mutex.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/thresholds.h"
#include "korvanelle/v1/korvanelle.pb.h"
#include "store/error.h"
#include "store/store.h"

namespace zr::store {

using korvanelle::v1::Config;
using korvanelle::v1::ConfigPatch;

inline constexpr uint32_t kConfigSchemaVersion = 1;

// Every section present, with the shipped defaults; schema_version 1.
Config default_config();

// The stored configuration, normalised. No stored row, a value under
// "config_proto_v1" that is not a BLOB (and no usable legacy row), or bytes
// that do not decode give the defaults. A query that fails is an error, so
// that an update never saves defaults over the user's configuration only
// because the database could not be read at that moment.
// May write: the legacy row is converted (and deleted once saved).
store::StoreResult<Config> load_config_checked(store::Store& store);

// load_config_checked, falling back to the defaults after one log line when
// the database cannot be read. For start-up and get_settings.
Config load_config_sync(store::Store& store);

// Stores `config` with schema_version 1 (sections absent stay absent).
// A schema_version above 1 is refused: "config schema {} is newer than
// supported schema 1", and nothing is written.
store::StoreResult<void> save_config_sync(store::Store& store, const Config& config);

// Every section the patch carries replaces the configuration's section
// whole, so a field can go back to 0 or false; absent sections stay as they
// are. schema_version is untouched. Nothing is validated here.
void apply_patch(Config& config, const ConfigPatch& patch);

// Brings every value of the sections present into its documented range
// (util/settings_range.h): the probe interval to 100..10,000 ms (0: 200),
// the retention to 1..168 h (0: 2), each threshold to a finite number above
// 0 (else its default; loss at most 100 %), the stream port to 1024..65535
// (else 8787), the custom target's port to at most 65535. Applied to every
// configuration loaded and saved, and by the settings update before it
// answers, so that what is stored, answered and in force is one value.
void clamp_to_ranges(Config& config);

// Legacy hex: two hex digits (either case) per byte; odd length or any other
// character gives nothing; "" gives no bytes.
std::optional<std::vector<uint8_t>> hex_decode(std::string_view text);

// Deletes the legacy "config" row.
store::StoreResult<void> delete_setting(store::Store& store);

// Values in force for a configuration. Stored values are never rewritten.
using EffectiveThresholds = engine::Thresholds;
// Each threshold from the monitoring section only when it is a finite
// number above 0, else 2 %, 150 ms, 30 ms (clamp_to_ranges' rule).
EffectiveThresholds effective_thresholds(const Config& config);
// interval_ms clamped to 100..10,000; 200 when absent or 0.
uint64_t effective_interval_ms(const Config& config);
// retention_hours capped at 168; 2 when absent or 0.
uint64_t effective_retention_hours(const Config& config);
// The same in milliseconds.
uint64_t effective_retention_ms(const Config& config);

}  // namespace zr::store
