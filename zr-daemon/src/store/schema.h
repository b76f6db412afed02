// The database's connection settings, tables, indexes and the in-place
// migration that brings a database of an earlier version up to our columns.
#pragma once

#include "store/db.h"

namespace zr::store::schema {

// Open flags: read-write, create when missing, URI names allowed, no
// per-connection mutex (the store mutex serialises every use).
int open_flags();

// Write-ahead journal, synchronous NORMAL.
extern const char* const kPragmaBatch;

// Every table and index, each created only when missing, in a fixed order.
// Columns that later versions added stay out of the CREATE statements; the
// migration adds them, so every database ends with the same column order.
extern const char* const kSchemaBatch;

// Indexes of our own beyond the tables' schema, created after the
// migration because they cover migrated columns: the network report's
// covering index over raw samples by hour and network, and the samples'
// values by time, which every time-range read covers. The plain time index
// of earlier versions (idx_measurements_ts) is dropped: it is a prefix of
// the values index, which serves every search it served, and each index
// costs a page write per commit.
extern const char* const kQueryIndexBatch;

// True when `table` has a column named `column`.
StoreResult<bool> has_column(Db& db, const char* table, const char* column);

// Adds the network, path-trace and evidence columns that an older database
// lacks. Keeps no version number: the checks run on every open.
StoreResult<void> migrate_network_columns(Db& db);

}  // namespace zr::store::schema
