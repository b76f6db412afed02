// Small builders for the envelopes a scripted peer sends.
#pragma once

#include <cstdint>
#include <string>

#include "korvanelle/v1/korvanelle.pb.h"

namespace app::testing {

namespace pb = ::korvanelle::v1;

// Gives the bare message bytes with no length in front; FakePeer::writeFrame adds that when a
// script sends them.
inline std::string encode(const pb::Envelope& env) {
  std::string out;
  env.SerializeToString(&out);
  return out;
}

// With the defaults the minor version equals the minimum compatible one, 1 and 1, so raising
// minCompat alone to 2 already puts the minor below it.
inline pb::Envelope handshakeReply(uint32_t major = 1, uint32_t minor = 1, uint32_t minCompat = 1) {
  pb::Envelope env;
  pb::HandshakeResponse* h = env.mutable_response()->mutable_handshake();
  h->set_protocol_major(major);
  h->set_protocol_minor(minor);
  h->set_minimum_compatible_minor(minCompat);
  h->set_daemon_version("test");
  return env;
}

inline pb::Envelope ackReply(bool ok = true) {
  pb::Envelope env;
  env.mutable_response()->mutable_ack()->set_ok(ok);
  return env;
}

inline pb::Envelope errorReply(const std::string& message) {
  pb::Envelope env;
  // The first mutable call creates the submessage and the next one returns the same object, so
  // message and code end up together.
  env.mutable_response()->mutable_error_detail()->set_message(message);
  env.mutable_response()->mutable_error_detail()->set_code(pb::ERROR_CODE_NOT_FOUND);
  return env;
}

inline pb::Envelope event(uint64_t seq, uint64_t ts) {
  pb::Envelope env;
  env.mutable_event()->set_seq(seq);
  env.mutable_event()->set_ts(ts);
  return env;
}

// Builds on event() for seq and ts, then the mutable calls create the nested tick and measurement
// on the way to the latency.
inline pb::Envelope tick(uint64_t seq, uint64_t ts, float latency) {
  pb::Envelope env = event(seq, ts);
  env.mutable_event()->mutable_measurement_tick()->mutable_measurement()->set_latency_ms(latency);
  return env;
}

}  // namespace app::testing
