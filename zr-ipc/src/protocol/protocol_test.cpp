#include "protocol/protocol.h"

#include <gtest/gtest.h>

namespace {

TEST(Protocol, HandshakeResponseBytes) {
  // 1.1 (min 1), "0.1.0" under field 4, capabilities packed under field 5:
  // the response numbering, not the request's.
  const std::string want("\x08\x01\x10\x01\x18\x01\x22\x05" "0.1.0" "\x2A\x03\x01\x02\x03", 18);
  EXPECT_EQ(zr::protocol::handshake_response().SerializeAsString(), want);
}

}  // namespace
