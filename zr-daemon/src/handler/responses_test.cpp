/*
 * Pins down the fields of error and ack answers and the exact wording of handshake refusals.
 * Clients compare against none of this here; the tests call the builders directly and read the
 * messages back.
 */
#include "handler/responses.h"

#include <gtest/gtest.h>

namespace zr::handler {
namespace {

TEST(Responses, ErrorCarriesTextTwiceCodeAndNotRetryable) {
  auto r = error_response(42, "empty request body");
  EXPECT_EQ(r.id(), 42u);
  ASSERT_TRUE(r.has_error());
  EXPECT_EQ(r.error(), "empty request body");
  // The body is a oneof: reading error_detail while another body is set would silently give
  // defaults.
  ASSERT_EQ(r.body_case(), pb::Response::kErrorDetail);
  EXPECT_EQ(r.error_detail().code(), pb::ERROR_CODE_INTERNAL);
  EXPECT_EQ(r.error_detail().message(), "empty request body");
  EXPECT_FALSE(r.error_detail().retryable());

  auto h = error_response_with_code(0, kCodeUnsupported, "x");
  EXPECT_EQ(h.error_detail().code(), pb::ERROR_CODE_UNSUPPORTED);

  auto a = ack_response(7);
  EXPECT_EQ(a.id(), 7u);
  EXPECT_FALSE(a.has_error());
  ASSERT_EQ(a.body_case(), pb::Response::kAck);
  EXPECT_TRUE(a.ack().ok());
}

TEST(Responses, HandshakeCompatibility) {
  // The refused rows fail for different reasons: 1.0 is below our minimum minor, 1.1 with minimum
  // 2 asks for more than our minor, and 2.1 differs in the major alone.
  struct Case {
    uint32_t major, minor, min;
    const char* refusal;  // nullptr: accepted
  } cases[] = {
      {1, 1, 1, nullptr},
      {1, 5, 1, nullptr},
      {1, 2, 1, nullptr},
      {1, 1, 0, nullptr},
      {1, 0, 0, "incompatible protocol: client 1.0 (min 0), daemon 1.1 (min 1)"},
      {1, 1, 2, "incompatible protocol: client 1.1 (min 2), daemon 1.1 (min 1)"},
      {2, 1, 1, "incompatible protocol: client 2.1 (min 1), daemon 1.1 (min 1)"},
      {0, 0, 0, "incompatible protocol: client 0.0 (min 0), daemon 1.1 (min 1)"},
  };
  for (const auto& c : cases) {
    pb::HandshakeRequest req;
    req.set_protocol_major(c.major);
    req.set_protocol_minor(c.minor);
    req.set_minimum_compatible_minor(c.min);
    auto got = handshake_refusal(req);
    // Names the version in a failure message, since all rows share the same checks.
    SCOPED_TRACE(testing::Message() << c.major << "." << c.minor << " min " << c.min);
    if (c.refusal == nullptr) {
      EXPECT_FALSE(got.has_value());
    } else {
      // Stops before the dereference below if the client was wrongly accepted.
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, c.refusal);
    }
  }
}

}  // namespace
}  // namespace zr::handler
