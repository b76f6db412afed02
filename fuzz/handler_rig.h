// The service's request handler over a store holding a little history, for
// the request fuzz target. The engine has no probe, no tasks and no
// monitoring loop, and runs on a fixed clock; name lookups answer from the
// name alone; the database lives in memory. So nothing reaches the
// network, and nothing is left on disk, even when a run ends in a crash.
//
// The history is seeded once per process. After an input whose requests
// may have changed the store, the seeded database is put back in place;
// after one that may have changed the engine, the settings or the targets,
// the engine and the handler are made anew. So every input meets the same
// service, and a finding replays alone.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <asio/io_context.hpp>

#include "korvanelle/v1/korvanelle.pb.h"
#include "runtime/pool.h"
#include "store/store.h"

namespace zr::engine {
class Engine;
class RuntimeSettings;
}  // namespace zr::engine
namespace zr::handler {
class DaemonHandler;
}  // namespace zr::handler

namespace zr::fuzz {

class HandlerRig {
 public:
  // The clock of the history in `history_sql` (which runs on a database
  // that already holds the schema); the engine and the handler read it.
  HandlerRig(const std::string& history_sql, uint64_t now_ms);
  ~HandlerRig();
  HandlerRig(const HandlerRig&) = delete;
  HandlerRig& operator=(const HandlerRig&) = delete;

  // Before each input: the seeded state again, as far as the last input
  // may have changed it.
  void begin_input();

  // The handler's answer to `request`, through the asynchronous entry the
  // connection task calls. Not for subscribe (see subscribe()) nor for
  // export_diagnostics, which writes an archive to the desktop with tar:
  // that one is answered by the synchronous entry, which refuses it.
  korvanelle::v1::Response ask(korvanelle::v1::Request request);

  // What the connection task does for a subscribe request: a receiver,
  // then the backlog after `since_seq` (nothing when it is 0).
  std::vector<korvanelle::v1::Event> subscribe(uint64_t since_seq);

 private:
  // The seeded database in place of what the store holds now. Opening a
  // store runs the schema and its checks, which takes far longer than
  // this.
  void restore_store();
  void build_service();

  std::string seeded_;  // the database after seeding, as SQLite serialises it
  uint64_t now_ms_;
  bool store_changed_ = false;
  bool service_changed_ = false;
  runtime::Pool blocking_;
  asio::io_context io_;
  std::shared_ptr<store::SharedStore> store_;
  std::shared_ptr<engine::Engine> engine_;
  std::shared_ptr<engine::RuntimeSettings> settings_;
  std::shared_ptr<handler::DaemonHandler> handler_;
};

}  // namespace zr::fuzz
