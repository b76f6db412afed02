// The database operations the store writer runs. The service's SQLite store
// implements this; each call takes the store's own mutex for the length of
// its SQL. The writer never holds the engine's lock while calling, and the
// engine never calls these at all.
//
// Errors come back as the store's error text ("SQLite error: ...", ...).
// A call may also throw; the writer treats that as a job that did not
// finish.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/store_write.h"
#include "incident/incident.h"
#include "korvanelle/v1/korvanelle.pb.h"
#include "util/result.h"

namespace zr::engine {

class Store {
 public:
  virtual ~Store() = default;

  // INSERT ... ON CONFLICT(id) DO UPDATE of one incident row; `network` is
  // the context recorded with it (nullptr: none).
  virtual util::Status upsert_incident(const incident::Incident& incident,
                                       const korvanelle::v1::NetworkContext* network) = 0;
  // All samples in one transaction; on failure none is kept.
  virtual util::Status insert_samples(const std::vector<Sample>& samples) = 0;
  // Sets the hop text of an incident; an unknown id is not an error.
  virtual util::Status set_path_trace(const std::string& incident_id, const std::string& hop_text) = 0;
  // Deletes measurements, rollups, incidents, lag markers and sessions.
  virtual util::Status clear_history() = 0;

  // The few plain words the user is shown for the last call that failed
  // ("disk full", "read-only"); empty when this store cannot tell. The
  // store writer, the only caller of the writes, asks right after one
  // failed.
  virtual std::string last_failure_reason() { return {}; }
};

}  // namespace zr::engine
