// Decoding: the strict (service) and lenient (application) readers side by
// side on hand-made bodies.
#include <gtest/gtest.h>

#include <optional>

#include "frame/frame.h"
#include "frame/testing/test_bytes.h"

namespace {

using zr::frame::DecodeErrorKind;
using zr::frame::testing::bytes;
using zr::frame::testing::hex;
namespace pb = korvanelle::v1;

// Serves both expectation columns of the table; an empty optional there sends the loop to its
// branch for a successful decode.
constexpr auto kOk = std::nullopt;

struct Case {
  const char* name;
  const char* body;
  std::optional<DecodeErrorKind> strict;   // nullopt: decodes
  // Compared as a C string, so a row whose strict column is kOk has to give the bytes here;
  // nullptr fits only rows where strict fails.
  const char* strict_reencoded;            // checked when strict decodes
  std::optional<DecodeErrorKind> lenient;  // nullopt: decodes
  const char* lenient_reencoded = nullptr;  // nullptr: the very same bytes
};

// Bodies only, without the 4-byte header. In the first row, 0A 06 opens a request of 6 bytes: 08
// 07 is id 7, 72 00 an empty field 14, and 28 01 field 5 as a varint. Strict drops those last 2
// bytes, so the request shrinks to 0A 04; lenient writes them back after the known fields.
const Case kCases[] = {
    {"unknown field 5 in a request", "0A 06 08 07 72 00 28 01", kOk, "0A 04 08 07 72 00", kOk},
    {"unknown field inside a body", "0A 07 08 01 AA 01 02 48 01", kOk, "0A 05 08 01 AA 01 00",
     kOk},
    {"window_ms sent length-delimited three levels down", "0A 05 5A 03 0A 01 78",
     DecodeErrorKind::kWrongWireType, nullptr, kOk},
    {"is_gateway as fixed32 in the second element of a repeated field",
     "0A 13 82 01 10 0A 0E 0A 0C 12 03 0A 01 61 12 05 15 01 00 00 00",  // via update_settings
     DecodeErrorKind::kWrongWireType, nullptr, kOk},
    {"measurement ts as fixed64 inside the event oneof",
     "1A 0E 8A 01 0B 0A 09 09 01 00 00 00 00 00 00 00", DecodeErrorKind::kWrongWireType,
     nullptr, kOk},
    {"id as length-delimited at the top of a request", "0A 03 0A 01 00",
     DecodeErrorKind::kWrongWireType, nullptr, kOk},
    {"invalid UTF-8 in a string", "12 03 12 01 FF", DecodeErrorKind::kMalformed, nullptr,
     DecodeErrorKind::kMalformed},
    {"truncated record", "0A 05 08 01", DecodeErrorKind::kMalformed, nullptr,
     DecodeErrorKind::kMalformed},
    {"field number 0", "00 01", DecodeErrorKind::kMalformed, nullptr,
     DecodeErrorKind::kMalformed},
    {"unknown enum number 9 in a request", "0A 07 BA 01 04 0A 02 08 09", kOk,
     "0A 07 BA 01 04 0A 02 08 09", kOk},
    {"unknown netmon kind 9 in an event", "1A 05 9A 01 02 08 09", kOk, "1A 05 9A 01 02 08 09",
     kOk},
    {"two body cases: the later wins", "0A 05 72 00 8A 01 00", kOk, "0A 03 8A 01 00", kOk,
     "0A 03 8A 01 00"},
    {"empty body", "", DecodeErrorKind::kLength, nullptr, DecodeErrorKind::kLength},
};

TEST(FrameDecode, StrictAndLenientTable) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string body = bytes(c.body);

    ::testing::internal::CaptureStderr();
    // Both decoders run inside one capture, so output from either of them fails the row.
    auto strict = zr::frame::decode_strict(body);
    auto lenient = zr::frame::decode_lenient(body);
    // Ends the capture before the first ASSERT can return from the test; gtest aborts if a new
    // capture starts while another is still open.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    // Tests whether an error is expected, not which one: kLength has the value 0 and still takes
    // this branch.
    if (c.strict) {
      ASSERT_FALSE(strict.ok());
      EXPECT_EQ(strict.error().kind, *c.strict);
      // Holds even when the runtime logged no reason, because the decoders then put in a text of
      // their own.
      EXPECT_FALSE(strict.error().detail.empty());
    } else {
      ASSERT_TRUE(strict.ok()) << strict.error().detail;
      // Serializing again shows what the message holds, since retained unknown fields are written
      // too.
      EXPECT_EQ(hex(strict->SerializeAsString()), c.strict_reencoded);
    }
    if (c.lenient) {
      ASSERT_FALSE(lenient.ok());
      EXPECT_EQ(lenient.error().kind, *c.lenient);
    } else {
      ASSERT_TRUE(lenient.ok()) << lenient.error().detail;
      // Falls back to the input itself: a lenient decode followed by an encode has to reproduce
      // the body, unless the row names other bytes.
      EXPECT_EQ(hex(lenient->SerializeAsString()),
                c.lenient_reencoded ? c.lenient_reencoded : hex(body));
    }
  }
}

// 5A 03 opens field 11 with 3 bytes, and 0A 01 78 in it is field 1 as a one-byte string where a
// varint belongs. The runtime files that record under the unknown fields of the inner message, so
// window_ms reads 0 and the record is still there to count.
TEST(FrameDecode, LenientKeepsMistypedFieldAtDefault) {
  auto env = zr::frame::decode_lenient(bytes("0A 05 5A 03 0A 01 78"));
  ASSERT_TRUE(env.ok());
  const auto& body = env->request().get_recent_measurements();
  EXPECT_EQ(body.window_ms(), 0u);
  EXPECT_EQ(body.GetReflection()->GetUnknownFields(body).field_count(), 1);
}

// Proto3 enumerations are open, so the 9 in 08 09 is stored in the field itself. It never becomes
// an unknown field, which is why the strict walk has nothing to refuse and both decoders agree.
TEST(FrameDecode, UnknownEnumNumberIsHeldAsNumber) {
  for (auto decode : {zr::frame::decode_strict, zr::frame::decode_lenient}) {
    auto env = decode(bytes("0A 07 BA 01 04 0A 02 08 09"));
    ASSERT_TRUE(env.ok());
    EXPECT_EQ(static_cast<int>(env->request().set_network_context().context().kind()), 9);
  }
}

// Key 22 is field 4 length-delimited, followed by 3 bytes; key 20 is field 4 as a varint, once for
// each element. Protobuf parsers accept both forms for a packable repeated field, so the unpacked
// form does not count as a wrong wire type in strict decoding either.
TEST(FrameDecode, PackedAndUnpackedCapabilitiesReadAlike) {
  // Request{handshake{capabilities: 1, 2, 3}}, packed and then one record each.
  for (const char* body : {"0A 08 EA 01 05 22 03 01 02 03", "0A 09 EA 01 06 20 01 20 02 20 03"}) {
    for (auto decode : {zr::frame::decode_strict, zr::frame::decode_lenient}) {
      auto env = decode(bytes(body));
      ASSERT_TRUE(env.ok()) << body;
      const auto& caps = env->request().handshake().capabilities();
      EXPECT_EQ(std::vector<int>(caps.begin(), caps.end()), (std::vector<int>{1, 2, 3})) << body;
    }
  }
}

TEST(FrameDecode, InvalidUtf8PrintsNothingAndSaysWhy) {
  ::testing::internal::CaptureStderr();
  auto r = zr::frame::decode_strict(bytes("12 03 12 01 FF"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_FALSE(r.ok());
  // The fallback text does not mention UTF-8, so this passes only if the handler caught the
  // runtime's own message during the parse.
  EXPECT_NE(r.error().detail.find("UTF-8"), std::string::npos) << r.error().detail;
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(zr::frame::to_ipc_error(r.error()).text().rfind("protobuf decode error: ", 0), 0u);
}

TEST(FrameDecode, BodyLengthLimits) {
  const auto biggest = zr::frame::testing::envelope_of_size(zr::frame::kMaxFrameLen).SerializeAsString();
  ASSERT_EQ(biggest.size(), zr::frame::kMaxFrameLen);
  for (auto decode : {zr::frame::decode_strict, zr::frame::decode_lenient}) {
    EXPECT_TRUE(decode(biggest).ok());
    // One byte past the limit. The length check comes before parsing, so the kind is kLength
    // whatever the extra byte would have meant.
    auto over = decode(biggest + "a");
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().kind, DecodeErrorKind::kLength);
    EXPECT_EQ(over.error().detail, "invalid frame size: 16777217 bytes (max 16777216)");
    // Protobuf itself would accept zero bytes as an empty message; the refusal comes from the
    // length check alone.
    auto empty = decode("");
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error().detail, "invalid frame size: 0 bytes (max 16777216)");
  }
}

TEST(FrameDecode, StrictParseOfStoredConfig) {
  pb::Config good;
  good.mutable_monitoring()->set_interval_ms(500);
  good.mutable_logs()->set_retention_hours(24);
  // Encoded messages may be extended by appending records. F8 01 is the key 248 = 31 * 8 + 0, a
  // varint field 31, with the value 1.
  std::string stored = good.SerializeAsString() + bytes("F8 01 01");  // unknown field 31
  pb::Config out;
  ASSERT_TRUE(zr::frame::parse_strict(stored, out).ok());
  EXPECT_EQ(out.SerializeAsString(), good.SerializeAsString());  // unknown dropped
  EXPECT_TRUE(out.has_logs());
  EXPECT_FALSE(out.has_general());

  // schema_version (8) as length-delimited.
  auto bad = zr::frame::parse_strict(bytes("42 01 00"), out);
  // Key 42 is 66 = 8 * 8 + 2. The bytes parse, and the record lands among the unknown fields; the
  // walk then finds number 8 in the schema and fails before unknown fields are discarded.
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().kind, DecodeErrorKind::kWrongWireType);
  EXPECT_NE(bad.error().detail.find("korvanelle.v1.Config.schema_version"), std::string::npos);
}

}  // namespace
