// The writes the engine and its helpers hand to the store writer. They are
// carried out strictly in the order queued, one at a time.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "incident/incident.h"
#include "korvanelle/v1/korvanelle.pb.h"
#include "model/measurement.h"
#include "util/result.h"

namespace zr::engine {

// One tick's sample with the network context the engine held at that tick
// (null: none). The context is shared, not copied: it changes seldom and
// every tick's sample carries it.
struct Sample {
  model::Measurement measurement;
  std::shared_ptr<const korvanelle::v1::NetworkContext> network;
};

struct StoreWrite {
  // An incident opened, was rewritten or closed (end_ts set); upserted.
  struct Incident {
    incident::Incident incident;
    std::optional<korvanelle::v1::NetworkContext> network;
  };
  // One batch of samples, stored whole or not at all.
  struct Samples {
    std::vector<Sample> samples;
  };
  // The hop text of an incident's path trace.
  struct PathTrace {
    std::string incident_id;
    std::string hop_text;
  };
  // Empties the history. `reply` gets the store's result on the writer's
  // thread; it must be quick and must not block.
  struct Clear {
    std::function<void(util::Status)> reply;
  };
  // Answered, on the writer's thread, only after every write queued before
  // it has been carried out. Same rules for `reply` as for Clear.
  struct Flush {
    std::function<void()> reply;
  };

  std::variant<Incident, Samples, PathTrace, Clear, Flush> write;
};

}  // namespace zr::engine
