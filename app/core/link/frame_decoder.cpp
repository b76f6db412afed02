/*
 * Parses a frame body into an Envelope on a reused arena, hands the sink at most one value and
 * returns the sequence number when the frame held an event. Status answers also set
 * answeredUptimeMs_, which later status events are measured against, so frames must be decoded in
 * the order they arrived.
 */
#include "core/link/frame_decoder.h"

#include <google/protobuf/arena.h>

#include <cstddef>

#include "core/link/convert.h"
#include "frame/frame.h"
#include "util/clock.h"

namespace app::link {

// Five samples a second each built and freed a tree of four messages on
// the heap: they are parsed on an arena instead, whose first block is kept
// here and reused; a larger frame (an incident list) takes more blocks,
// given back after it.
struct ProtoFrameDecoder::Scratch {
  // Declared before the arena that is built on it: members are destroyed in reverse order, so the
  // arena goes while its first block still exists.
  alignas(std::max_align_t) char block[4096];
  google::protobuf::Arena arena{[this] {
    google::protobuf::ArenaOptions o;
    o.initial_block = block;
    o.initial_block_size = sizeof block;
    return o;
  }()};
};

ProtoFrameDecoder::ProtoFrameDecoder(Sink sink, Clock nowMs)
    : sink_(std::move(sink)),
      nowMs_(nowMs ? std::move(nowMs) : Clock(zr::util::epoch_ms)),
      scratch_(std::make_unique<Scratch>()) {}

// Defaulted here, where Scratch is complete; unique_ptr cannot delete a type the header only
// declares.
ProtoFrameDecoder::~ProtoFrameDecoder() = default;

zr::util::Result<std::optional<uint64_t>> ProtoFrameDecoder::decode(std::string_view frameBody) {
  google::protobuf::Arena& arena = scratch_->arena;
  // Resets the arena on each way out, the decode error included. env lives in it, so no reference
  // into env may outlast the call.
  struct Emptied {
    google::protobuf::Arena& arena;
    ~Emptied() { arena.Reset(); }
  } emptied{arena};
  auto& env = *google::protobuf::Arena::CreateMessage<pb::Envelope>(&arena);
  auto decoded = zr::frame::decode_lenient_into(frameBody, env);
  if (!decoded.ok()) return zr::util::err(zr::frame::to_ipc_error(decoded.error()).text());
  auto emit = [&](DecodedEvent e) {
    if (sink_) sink_(std::move(e));
  };

  switch (env.payload_case()) {
    case pb::Envelope::kResponse: {
      const pb::Response& r = env.response();
      if (r.has_status()) {
        answeredUptimeMs_ = r.status().uptime_ms();
        emit(StatusUpdate{status(r.status()), false});
      } else if (r.has_incidents()) {
        IncidentListUpdate list;
        list.incidents.reserve(r.incidents().incidents_size());
        for (const auto& i : r.incidents().incidents()) list.incidents.push_back(incident(i));
        emit(std::move(list));
      }
      return std::optional<uint64_t>();
    }
    case pb::Envelope::kEvent:
      break;
    default:
      return std::optional<uint64_t>();
  }

  const pb::Event& ev = env.event();
  uint64_t now = nowMs_();
  // ts() < now is tested first because the subtraction is unsigned: an event stamped 60,000 ms
  // ahead would wrap to a huge age. An age of 10,000 is still fresh, 10,001 is stale.
  bool stale = ev.ts() < now && now - ev.ts() > kStaleAfterMs;
  switch (ev.kind_case()) {
    case pb::Event::kMeasurementTick:
      if (!stale) emit(LatencySample{ev.measurement_tick().measurement().latency_ms()});
      break;
    case pb::Event::kStatusChanged:
      // Only a strictly lower uptime is passed over: after an answer of 5,000, 4,999 is dropped
      // and 5,000 delivered. The break still leads to the return below, so the seq counts.
      if (answeredUptimeMs_ && ev.status_changed().status().uptime_ms() < *answeredUptimeMs_) break;
      emit(StatusUpdate{status(ev.status_changed().status()), stale});
      break;
    case pb::Event::kNetmonEvent:
      emit(NetmonLine{netmonEventLine(ev.netmon_event())});
      break;
    case pb::Event::kNetworkHealthy:
    case pb::Event::kPacketLoss:
    case pb::Event::kInternetDisconnected:
    case pb::Event::kInternetRecovered:
    case pb::Event::kDnsFailure:
    case pb::Event::kGatewayFailure:
      emit(IncidentActivity{});
      break;
    case pb::Event::kHighLatency:
    case pb::Event::KIND_NOT_SET:
      break;
  }
  return std::optional<uint64_t>(ev.seq());
}

}  // namespace app::link
