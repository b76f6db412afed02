// The engine's store with a call after every sample batch that returns,
// whatever its result; everything else passes through unchanged. The call
// runs on the store writer's thread and must return quickly.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/store.h"

namespace zr::daemon_main {

class AfterBatchStore final : public engine::Store {
 public:
  AfterBatchStore(std::shared_ptr<engine::Store> inner, std::function<void()> after_batch)
      : inner_(std::move(inner)), after_batch_(std::move(after_batch)) {}

  util::Status upsert_incident(const incident::Incident& incident,
                               const korvanelle::v1::NetworkContext* network) override {
    return inner_->upsert_incident(incident, network);
  }
  util::Status insert_samples(const std::vector<engine::Sample>& samples) override {
    auto result = inner_->insert_samples(samples);
    after_batch_();
    return result;
  }
  util::Status set_path_trace(const std::string& incident_id, const std::string& hop_text) override {
    return inner_->set_path_trace(incident_id, hop_text);
  }
  util::Status clear_history() override { return inner_->clear_history(); }
  std::string last_failure_reason() override { return inner_->last_failure_reason(); }

 private:
  std::shared_ptr<engine::Store> inner_;
  std::function<void()> after_batch_;
};

}  // namespace zr::daemon_main
