/*
 * Passes each engine write to the store function of the same name inside shared_->with, then
 * through noted(), which turns the result into a Status and remembers the short reason of a
 * failure.
 */
#include "store/engine_store.h"

#include "store/writer.h"

namespace zr::store {

util::Status EngineStore::noted(const StoreResult<void>& r) {
  if (r.ok()) return {};
  {
    // mu_ guards last_reason_ alone and is taken after shared_->with has returned. A later success
    // leaves the old reason in place.
    std::lock_guard lk(mu_);
    last_reason_ = r.error().plain_reason();
  }
  return util::err(r.error().text());
}

std::string EngineStore::last_failure_reason() {
  std::lock_guard lk(mu_);
  return last_reason_;
}

util::Status EngineStore::upsert_incident(const incident::Incident& incident,
                                          const korvanelle::v1::NetworkContext* network) {
  return noted(shared_->with([&](store::Store& s) { return store::upsert_incident(s, incident, network); }));
}

util::Status EngineStore::insert_samples(const std::vector<engine::Sample>& samples) {
  return noted(shared_->with([&](store::Store& s) { return store::insert_samples(s, samples); }));
}

util::Status EngineStore::set_path_trace(const std::string& incident_id, const std::string& hop_text) {
  return noted(shared_->with([&](store::Store& s) { return store::set_path_trace(s, incident_id, hop_text); }));
}

util::Status EngineStore::clear_history() {
  return noted(shared_->with([](store::Store& s) { return store::clear_history(s); }));
}

}  // namespace zr::store
