// The database's connection settings, tables, indexes and the in-place
// migration that brings a database of an earlier version up to our columns.
#pragma once

#include "store/db.h"

namespace zr::store::schema {

// Open flags: read-write, create when missing, URI names allowed, no
// per-connection mutex (the store mutex serialises every use).
int open_flags();

// Write-ahead journal, synchronous NORMAL. The journal is checkpointed into
// the database once it holds 1,000 pages (4 MiB), about once an hour at the
// service's pace, and never grows past that by more than one commit. Not
// sooner: a checkpoint copies every page changed since the last one, and
// the pages every sample commit changes again (the last pages of the
// samples table and of its index) are copied once per checkpoint however
// often they changed, so checkpointing sooner writes more to disk for no
// gain in memory. After a checkpoint has emptied it the file is cut back to
// 4 MiB, so a large transaction (the first retention sweep of a long
// history, the index built on opening an older database, clearing the
// history) does not leave a journal of tens of megabytes behind until the
// service stops.
extern const char* const kPragmaBatch;

// Every table and index, each created only when missing, in a fixed order.
// Columns that later versions added stay out of the CREATE statements; the
// migration adds them, so every database ends with the same column order.
extern const char* const kSchemaBatch;

// Indexes of our own beyond the tables' schema, created after the
// migration because they cover migrated columns: one index over raw samples
// by time holding every column a reader of them needs (values, network),
// so every time-range read and the report's per-hour network groups walk
// it without touching the table. It is the only index on measurements:
// each index is rewritten by every sample commit, and the commits are most
// of what the service writes. The indexes of earlier versions
// (idx_measurements_ts, idx_measurements_ts_values,
// idx_measurements_hour_net) are dropped after it exists.
extern const char* const kQueryIndexBatch;

// True when `table` has a column named `column`.
StoreResult<bool> has_column(Db& db, const char* table, const char* column);

// Adds the network, path-trace and evidence columns that an older database
// lacks. Keeps no version number: the checks run on every open.
StoreResult<void> migrate_network_columns(Db& db);

}  // namespace zr::store::schema
