#include "store/engine_store.h"

#include "store/writer.h"

namespace zr::store {

namespace {

util::Status to_status(const StoreResult<void>& r) {
  if (r.ok()) return {};
  return util::err(r.error().text());
}

}  // namespace

util::Status EngineStore::upsert_incident(const incident::Incident& incident,
                                          const korvanelle::v1::NetworkContext* network) {
  return to_status(shared_->with([&](store::Store& s) { return store::upsert_incident(s, incident, network); }));
}

util::Status EngineStore::insert_samples(const std::vector<engine::Sample>& samples) {
  return to_status(shared_->with([&](store::Store& s) { return store::insert_samples(s, samples); }));
}

util::Status EngineStore::set_path_trace(const std::string& incident_id, const std::string& hop_text) {
  return to_status(shared_->with([&](store::Store& s) { return store::set_path_trace(s, incident_id, hop_text); }));
}

util::Status EngineStore::clear_history() {
  return to_status(shared_->with([](store::Store& s) { return store::clear_history(s); }));
}

}  // namespace zr::store
