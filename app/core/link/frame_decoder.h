// Turns each frame body of the event connection into at most one value for
// the live model, and tells the connection which event sequence number the
// frame carried.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/appmodel/types.h"
#include "util/result.h"

namespace app::link {

// What the event connection hands every frame body to.
class FrameDecoder {
 public:
  virtual ~FrameDecoder() = default;
  // The event sequence number to remember, or nullopt when the frame
  // carried no event; an error text when the body cannot be decoded.
  virtual zr::util::Result<std::optional<uint64_t>> decode(std::string_view frameBody) = 0;
  // Called before the first frame of every connection.
  virtual void beginConnection() {}
};

// The decoded values, in the order the decoder produced them.
struct StatusUpdate {
  Status status;
  bool isStale = false;
};
struct LatencySample {
  double latencyMs = 0;
};
struct IncidentListUpdate {
  std::vector<Incident> incidents;
};
struct NetmonLine {
  std::string line;
};
struct IncidentActivity {};
using DecodedEvent =
    std::variant<StatusUpdate, LatencySample, IncidentListUpdate, NetmonLine, IncidentActivity>;

class ProtoFrameDecoder : public FrameDecoder {
 public:
  // Receives each decoded value on the decoding thread; the caller hands it
  // on to the main thread (it must not block).
  using Sink = std::function<void(DecodedEvent)>;
  using Clock = std::function<uint64_t()>;  // epoch milliseconds

  // An event older than this is stale: its tick is dropped, its status
  // delivered marked.
  static constexpr uint64_t kStaleAfterMs = 10'000;

  explicit ProtoFrameDecoder(Sink sink, Clock nowMs = {});
  ~ProtoFrameDecoder() override;

  zr::util::Result<std::optional<uint64_t>> decode(std::string_view frameBody) override;
  void beginConnection() override { answeredUptimeMs_.reset(); }

 private:
  struct Scratch;
  Sink sink_;
  Clock nowMs_;
  // Where each frame is parsed, emptied after it (decoding thread only).
  std::unique_ptr<Scratch> scratch_;
  // Uptime of the last status answer on this connection. A status event
  // below it was published before that answer (the backlog replayed after
  // it) and would only put an older status back over a newer one; within
  // one connection the service cannot have restarted. Decoding thread only.
  std::optional<uint64_t> answeredUptimeMs_;
};

}  // namespace app::link
