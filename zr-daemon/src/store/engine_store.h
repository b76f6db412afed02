// The SQLite store as the engine's store writer sees it: each write takes the
// store mutex for the length of its SQL and reports failures as the
// StoreError text ("SQLite error: ...").
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "engine/store.h"
#include "store/store.h"

namespace zr::store {

class EngineStore final : public engine::Store {
 public:
  explicit EngineStore(std::shared_ptr<SharedStore> shared) : shared_(std::move(shared)) {}

  util::Status upsert_incident(const incident::Incident& incident,
                               const korvanelle::v1::NetworkContext* network) override;
  util::Status insert_samples(const std::vector<engine::Sample>& samples) override;
  util::Status set_path_trace(const std::string& incident_id, const std::string& hop_text) override;
  util::Status clear_history() override;
  std::string last_failure_reason() override;

 private:
  util::Status noted(const StoreResult<void>& r);

  std::shared_ptr<SharedStore> shared_;
  std::mutex mu_;
  std::string last_reason_;
};

}  // namespace zr::store
