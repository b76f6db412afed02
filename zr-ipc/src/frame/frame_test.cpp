// Encoding: exact bytes on the wire, and the size limit of a frame.
#include "frame/frame.h"

#include <gtest/gtest.h>

#include <functional>

#include "frame/testing/test_bytes.h"

namespace {

using zr::frame::testing::envelope_of_size;
using zr::frame::testing::hex;
namespace pb = korvanelle::v1;

// Calling mutable_request selects the payload even when the callback sets nothing, so the envelope
// never encodes to zero bytes.
pb::Envelope request(std::function<void(pb::Request&)> fill) {
  pb::Envelope env;
  fill(*env.mutable_request());
  return env;
}

pb::Envelope response(std::function<void(pb::Response&)> fill) {
  pb::Envelope env;
  fill(*env.mutable_response());
  return env;
}

TEST(FrameEncode, GoldenFrames) {
  struct Case {
    const char* name;
    pb::Envelope env;
    const char* frame;
  } cases[] = {
      {"ack of a subscription",
       response([](auto& r) {
         r.set_id(1);
         r.mutable_ack()->set_ok(true);
       }),
       "00 00 00 09 12 07 08 01 82 01 02 08 01"},
      {"subscribe since 0",
       request([](auto& r) {
         r.set_id(1);
         // since_seq stays at 0 and is not written, but the empty body still is, as AA 01 00: its
         // presence is what selects the request.
         r.mutable_subscribe();
       }),
       "00 00 00 07 0A 05 08 01 AA 01 00"},
      {"subscribe since 300",
       request([](auto& r) {
         r.set_id(1);
         // 300 is the varint AC 02: 44 + 2 * 128. The body is 3 bytes, the request 2 + 3 + 3 = 8
         // and the envelope 2 + 8 = 10, hence the prefix 00 00 00 0A.
         r.mutable_subscribe()->set_since_seq(300);
       }),
       "00 00 00 0A 0A 08 08 01 AA 01 03 08 AC 02"},
      {"get_settings with id 0", request([](auto& r) { r.mutable_get_settings(); }),
       "00 00 00 04 0A 02 72 00"},
      {"empty body of field 17 still written",
       request([](auto& r) { r.mutable_pause_monitoring(); }), "00 00 00 05 0A 03 8A 01 00"},
      {"handshake case has a two-byte key", request([](auto& r) { r.mutable_handshake(); }),
       "00 00 00 05 0A 03 EA 01 00"},
      {"empty error text is present",
       response([](auto& r) { r.set_error(""); }), "00 00 00 04 12 02 12 00"},
      {"empty event kind still written",
       [] {
         // Built by a lambda called on the spot, since the two helpers cover only requests and
         // responses.
         pb::Envelope env;
         env.mutable_event()->mutable_network_healthy();
         return env;
       }(),
       "00 00 00 04 1A 02 52 00"},
  };
  for (const auto& c : cases) {
    auto got = zr::frame::encode_frame(c.env);
    ASSERT_TRUE(got.ok()) << c.name;
    EXPECT_EQ(hex(*got), c.frame) << c.name;
  }
}

// Bare messages, with neither envelope nor length prefix around them.
TEST(FrameEncode, GoldenMessages) {
  pb::HandshakeRequest hreq;
  pb::HandshakeResponse hresp;
  for (int cap : {1, 2, 3}) {
    hreq.add_capabilities(static_cast<pb::ProtocolCapability>(cap));
    hresp.add_capabilities(static_cast<pb::ProtocolCapability>(cap));
  }
  pb::NetworkContext weak;
  // A negative int32 is sign-extended to 64 bits before it is encoded, so -67 takes ten bytes; the
  // lowest seven bits are 3D, or BD with the continuation bit.
  weak.set_rssi_dbm(-67);
  pb::Metrics zero_latency;
  // latency_ms has explicit presence, so a 0 that was set is written as key 0D and four zero
  // bytes. jitter_ms has none, and its 0 leaves no trace.
  zero_latency.set_latency_ms(0);
  zero_latency.set_jitter_ms(0);
  pb::Request max_id;
  // 64 one-bits fill nine groups of seven and leave a single bit for the tenth byte, 01.
  max_id.set_id(~std::uint64_t{0});
  pb::Ack ack;
  ack.set_ok(true);

  struct Case {
    const char* name;
    // Message is abstract, so the table refers to the objects above, which have to outlive it.
    const google::protobuf::Message& msg;
    const char* wire;
  } cases[] = {
      {"packed capabilities in a request", hreq, "22 03 01 02 03"},
      {"packed capabilities in a response", hresp, "2A 03 01 02 03"},
      {"-67 dBm is a ten-byte varint", weak, "20 BD FF FF FF FF FF FF FF FF 01"},
      {"optional 0 written, implicit 0 not", zero_latency, "0D 00 00 00 00"},
      {"largest id", max_id, "08 FF FF FF FF FF FF FF FF FF 01"},
      {"ack", ack, "08 01"},
  };
  for (const auto& c : cases) EXPECT_EQ(hex(c.msg.SerializeAsString()), c.wire) << c.name;
}

TEST(FrameEncode, SizeLimit) {
  auto biggest = envelope_of_size(zr::frame::kMaxFrameLen);
  ASSERT_EQ(biggest.ByteSizeLong(), zr::frame::kMaxFrameLen);
  std::string out = "kept";
  ASSERT_TRUE(zr::frame::append_frame(out, biggest).ok());
  // Four bytes of "kept", four of header, then the body.
  EXPECT_EQ(out.size(), 4 + 4 + zr::frame::kMaxFrameLen);
  EXPECT_EQ(hex(out.substr(4, 4)), "01 00 00 00");
  EXPECT_EQ(out.substr(0, 4), "kept");

  auto too_big = envelope_of_size(zr::frame::kMaxFrameLen + 1);
  // Reset, because the buffer still holds the large frame from the first half.
  out = "kept";
  auto r = zr::frame::append_frame(out, too_big);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), zr::error::IpcError::Kind::Server);
  EXPECT_EQ(r.error().text(), "server error: invalid frame size: 16777217 bytes (max 16777216)");
  EXPECT_EQ(out, "kept");  // nothing written
}

TEST(FrameEncode, LengthPrefixRoundTrip) {
  // 0 and 0xFFFFFFFF are lengths no frame may announce, yet they survive the trip: the prefix
  // functions convert and leave the limit to length_ok.
  for (std::uint32_t n : {0u, 1u, 255u, 256u, 16777216u, 0xFFFFFFFFu}) {
    std::string p = zr::frame::length_prefix(n);
    EXPECT_EQ(zr::frame::read_length(reinterpret_cast<const unsigned char*>(p.data())), n);
  }
  // Four different bytes pin down the order; the round trip alone would also pass if both
  // functions were little-endian.
  EXPECT_EQ(hex(zr::frame::length_prefix(0x01020304)), "01 02 03 04");
  EXPECT_FALSE(zr::frame::length_ok(0));
  EXPECT_TRUE(zr::frame::length_ok(1));
  EXPECT_TRUE(zr::frame::length_ok(16777216));
  EXPECT_FALSE(zr::frame::length_ok(16777217));
  EXPECT_FALSE(zr::frame::length_ok(0xFFFFFFFFu));
}

}  // namespace
