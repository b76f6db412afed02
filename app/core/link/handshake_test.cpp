/*
 * Runs negotiateProtocol() over a real socket against a peer that reads the request and answers
 * with scripted bytes, then checks the outcome and that a handshake was sent. The request's fields
 * and the choice between the two error forms are tested without a socket.
 */
#include "core/link/handshake.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "core/testing/envelopes.h"
#include "core/testing/fake_peer.h"

namespace app::link {
namespace {

using testing::FakePeer;
namespace pb = ::korvanelle::v1;

// The cases follow the checks of negotiateProtocol() from the length to the versions, so each
// failure shows which check caught it.
TEST(Handshake, OutcomesAgainstAScriptedPeer) {
  // Puts an envelope on the wire as the peer would: the length prefix, then the encoded body.
  // Cases with broken framing build their bytes by hand instead.
  auto frame = [](const pb::Envelope& e) {
    std::string body = testing::encode(e);
    return FakePeer::prefix(static_cast<uint32_t>(body.size())) + body;
  };
  pb::Envelope eventEnv = testing::event(5, 1);
  pb::Envelope requestEnv;
  requestEnv.mutable_request()->set_id(9);
  pb::Envelope withLegacyError = testing::handshakeReply();
  // The handshake in this reply is otherwise acceptable, so the case fails only if the error is
  // looked at before the versions.
  withLegacyError.mutable_response()->set_error("busy");
  pb::Envelope emptyLegacyError = testing::handshakeReply(1, 7, 1);
  emptyLegacyError.mutable_response()->set_error("");

  struct Case {
    const char* name;
    std::string reply;  // bytes the peer writes before closing
    std::string expected;  // "" for success
  };
  const std::string invalid = "protocol mismatch: daemon returned an invalid handshake";
  const std::string incompatible = "protocol mismatch: daemon protocol is incompatible";
  const Case cases[] = {
      {"closed before the length", std::string("\x00\x00", 2), "protocol mismatch: daemon closed during handshake"},
      {"length 0", FakePeer::prefix(0), invalid},
      {"length 2^24 + 1", FakePeer::prefix(16'777'217), invalid},
      {"closed inside the body", FakePeer::prefix(10) + "abc", invalid},
      {"an event", frame(eventEnv), invalid},
      {"a request", frame(requestEnv), invalid},
      {"error detail", frame(testing::errorReply("daemon is shutting down")),
       "protocol mismatch: daemon is shutting down"},
      {"error detail with empty message", frame(testing::errorReply("")), "protocol mismatch: "},
      {"legacy error", frame(withLegacyError), "protocol mismatch: busy"},
      {"empty legacy error is no error", frame(emptyLegacyError), ""},
      {"ack body", frame(testing::ackReply()), incompatible},
      {"major 2", frame(testing::handshakeReply(2, 1, 1)), incompatible},
      {"minor 0", frame(testing::handshakeReply(1, 0, 0)), incompatible},
      {"minimum compatible 2", frame(testing::handshakeReply(1, 7, 2)), incompatible},
      {"protocol 1.7 minimum 1", frame(testing::handshakeReply(1, 7, 1)), ""},
      {"malformed body", FakePeer::prefix(2) + "\x0A\x05", "protobuf decode error: "},
  };
  for (const auto& c : cases) {
    FakePeer peer;
    std::string received;
    peer.then([&](int fd) {
      // If no frame arrives, received becomes empty. That still parses, as an empty envelope, and
      // it is the has_handshake() check at the end that fails.
      received = FakePeer::readFrame(fd).value_or("");
      FakePeer::writeRaw(fd, c.reply);
    });
    auto fd = openSocket(peer.path());
    ASSERT_TRUE(fd.ok()) << c.name;
    // The descriptor is closed right after the call and before the checks, since a failed ASSERT
    // returns from the test at once.
    auto r = negotiateProtocol(*fd);
    ::close(*fd);
    if (c.expected.empty()) {
      EXPECT_TRUE(r.ok()) << c.name << ": " << r.error().description();
    } else {
      ASSERT_FALSE(r.ok()) << c.name;
      // Compares only the start, because the text after "protobuf decode error: " is not fixed by
      // the table.
      EXPECT_EQ(r.error().description().substr(0, c.expected.size()), c.expected) << c.name;
      // As a prefix, this text would match any protocol mismatch. The empty-message case therefore
      // needs the whole description to be equal.
      if (c.expected == "protocol mismatch: ") {
        EXPECT_EQ(r.error().description(), c.expected);
      }
    }
    pb::Envelope sent;
    ASSERT_TRUE(sent.ParseFromString(received)) << c.name;
    ASSERT_TRUE(sent.request().has_handshake()) << c.name;
  }
}

TEST(Handshake, RequestCarriesOurProtocolAndVersion) {
  pb::Envelope env = handshakeEnvelope();
  const pb::Request& r = env.request();
  EXPECT_EQ(r.id(), 0u);
  const pb::HandshakeRequest& h = r.handshake();
  EXPECT_EQ(h.protocol_major(), 1u);
  EXPECT_EQ(h.protocol_minor(), 1u);
  EXPECT_EQ(h.minimum_compatible_minor(), 1u);
  // An ASSERT, so that the indexed reads below are not reached with too few entries.
  ASSERT_EQ(h.capabilities_size(), 3);
  EXPECT_EQ(h.capabilities(0), pb::PROTOCOL_CAPABILITY_EVENT_BACKFILL);
  EXPECT_EQ(h.capabilities(1), pb::PROTOCOL_CAPABILITY_STRUCTURED_ERRORS);
  EXPECT_EQ(h.capabilities(2), pb::PROTOCOL_CAPABILITY_TYPED_CONFIG);
  // The build has to give this macro the same text that clientVersion() returns, "development"
  // included when no version is defined.
  EXPECT_EQ(h.client_version(), KORVANELLE_TEST_VERSION);
}

TEST(ResponseError, DetailBeforeLegacyText) {
  pb::Response emptyDetail;
  emptyDetail.mutable_error_detail();
  // Comparing with an empty string, not nullopt: an empty optional would be unequal and fail here.
  EXPECT_EQ(responseError(emptyDetail), std::string()) << "an empty message is still an error";

  // An empty legacy string beside a config is an ordinary answer; treating it as an error would
  // turn good responses into failures.
  pb::Response configWithEmptyLegacy;
  configWithEmptyLegacy.set_error("");
  configWithEmptyLegacy.mutable_config();
  EXPECT_EQ(responseError(configWithEmptyLegacy), std::nullopt);

  pb::Response legacy;
  legacy.set_error("no active realtime session");
  EXPECT_EQ(responseError(legacy), "no active realtime session");
}

}  // namespace
}  // namespace app::link
