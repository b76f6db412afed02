// The SQL behind the store writer's messages: the incident upsert, the
// sample batch, the path-trace update and clearing the history. The caller
// holds the store mutex for the whole call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "incident/incident.h"
#include "korvanelle/v1/korvanelle.pb.h"
#include "model/measurement.h"
#include "store/error.h"
#include "store/store.h"

namespace zr::store {

// Inserts the incident's row or, for a known id, replaces every column but
// path_trace (so a stored trace survives later rewrites). `network` is the
// context stamped on the incident, or nullptr.
StoreResult<void> upsert_incident(Store& store, const incident::Incident& incident,
                                  const korvanelle::v1::NetworkContext* network);

// Stores the hop text of an incident; an unknown id changes nothing and is
// not an error.
StoreResult<void> set_path_trace(Store& store, const std::string& incident_id, const std::string& hop_text);

// Empties measurements, measurements_1m, incidents, lag_markers and sessions,
// and the sample sums, in one transaction (all or nothing); the
// configuration stays.
StoreResult<void> clear_history(Store& store);

// One immediate transaction of sample inserts: begin(), add() per sample,
// commit(), which sums again the chunks the samples change
// (sample_sums.h). Dropped without commit() it rolls back, so a failed
// batch keeps none of its samples.
class SampleBatch {
 public:
  static StoreResult<SampleBatch> begin(Store& store);
  // The sample with the kind and name of its network context (NULL without).
  StoreResult<void> add(const model::Measurement& m, const korvanelle::v1::NetworkContext* network);
  StoreResult<void> commit();

 private:
  SampleBatch(Db& db, ImmediateTxn txn, Stmt* insert)
      : db_(&db), txn_(std::move(txn)), insert_(insert) {}
  Db* db_;
  ImmediateTxn txn_;
  Stmt* insert_;  // the connection's cached insert
  std::vector<int64_t> times_;
};

// Stores a batch whole or not at all. `samples` is any range whose elements
// have `.measurement` (model::Measurement) and `.network` (an optional or a
// pointer to a korvanelle::v1::NetworkContext). An empty batch runs no
// statement.
template <typename Samples>
StoreResult<void> insert_samples(Store& store, const Samples& samples) {
  if (samples.empty()) return {};
  auto batch = SampleBatch::begin(store);
  if (!batch.ok()) return util::err(batch.error());
  for (const auto& s : samples) {
    if (auto r = batch->add(s.measurement, s.network ? &*s.network : nullptr); !r.ok()) return r;
  }
  return batch->commit();
}

}  // namespace zr::store
