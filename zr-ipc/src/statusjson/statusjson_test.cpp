/*
 * Pins the status document both as literal text and as parsed JSON, then tests the number and
 * string helpers with tables. The literal comparisons catch changes in key order, spacing or
 * digits that a parser would hide; the parsed ones show that odd input still gives valid JSON.
 * full_status supplies the filled-in message for the first two tests, and the others build their
 * own.
 */
#include "statusjson/statusjson.h"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "korvanelle/v1/korvanelle.pb.h"

namespace {

namespace pb = korvanelle::v1;
using Json = nlohmann::ordered_json;

// The expected keys in document order; the vector comparison fails on a missing, extra or moved
// key.
const std::vector<std::string> kKeys = {
    "state", "net_state", "health", "latency_ms", "jitter_ms", "loss_pct",
    "current_loss_run", "ewma_loss", "internet_controls_up", "internet_controls_total",
    "uptime_ms", "monitoring_paused", "verdict", "culprit", "confidence", "incident_active",
    "server_present", "server_label", "server_probe_state", "server_state",
    "server_latency_ms", "server_jitter_ms", "server_loss_pct", "engine_version",
};

// Sets every field the document reads, with floats that need rounding and a verdict that needs
// escaping.
pb::Status full_status() {
  pb::Status s;
  s.set_state(pb::CONNECTION_STATE_DEGRADED);
  s.set_net_state(pb::NETWORK_STATE_KIND_UNSTABLE);
  s.set_health(73);
  s.mutable_metrics()->set_latency_ms(23.46f);
  s.mutable_metrics()->set_jitter_ms(4.04f);
  s.mutable_metrics()->set_loss_pct(12.5f);
  s.set_current_loss_run(3);
  s.set_ewma_loss(0.123456f);
  s.set_internet_controls_up(1);
  s.set_internet_controls_total(2);
  // The largest 64-bit value, which would lose digits if it were written or parsed as a double.
  s.set_uptime_ms(18446744073709551615ull);
  s.set_monitoring_paused(true);
  s.mutable_verdict()->set_text("Wi-Fi \"drops\"");
  s.mutable_verdict()->set_culprit(pb::CULPRIT_SERVER);
  s.set_confidence(0.876f);
  s.set_incident_active(true);
  s.set_server_present(true);
  s.set_server_label("EU West");
  s.set_server_probe_state(pb::ENDPOINT_PROBE_STATE_REACHABLE);
  s.set_server_state(pb::CONNECTION_STATE_INCIDENT);
  s.mutable_server_metrics()->set_latency_ms(88.0f);
  s.mutable_server_metrics()->set_jitter_ms(1.25f);
  s.mutable_server_metrics()->set_loss_pct(0.0f);
  s.set_daemon_version("0.1.0");
  return s;
}

// Works as an order check only because ordered_json keeps keys as they were inserted; the default
// json type sorts them.
std::vector<std::string> keys_of(const Json& j) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  return keys;
}

TEST(StatusDocument, FullStatusWordForWord) {
  // The figures show the rounding: 23.46 becomes 23.5, 4.04 becomes 4.0, 0.123456 becomes 0.1235
  // and 0.876 becomes 0.88. The server jitter of 1.25 is an exact tie and goes to the even digit,
  // 1.2.
  EXPECT_EQ(zr::statusjson::status_document(full_status()),
            "{\"state\":\"DEGRADED\",\"net_state\":\"UNSTABLE\",\"health\":73,"
            "\"latency_ms\":23.5,\"jitter_ms\":4.0,\"loss_pct\":12.5,\"current_loss_run\":3,"
            "\"ewma_loss\":0.1235,\"internet_controls_up\":1,\"internet_controls_total\":2,"
            "\"uptime_ms\":18446744073709551615,\"monitoring_paused\":true,"
            "\"verdict\":\"Wi-Fi \\\"drops\\\"\",\"culprit\":\"LEGACY_OUTSIDE\","
            "\"confidence\":0.88,\"incident_active\":true,\"server_present\":true,"
            "\"server_label\":\"EU West\",\"server_probe_state\":\"REACHABLE\","
            "\"server_state\":\"INCIDENT\",\"server_latency_ms\":88.0,\"server_jitter_ms\":1.2,"
            "\"server_loss_pct\":0.0,\"engine_version\":\"0.1.0\"}");
}

TEST(StatusDocument, ParsesWithTheKeysInOrder) {
  Json j = Json::parse(zr::statusjson::status_document(full_status()));
  EXPECT_EQ(keys_of(j), kKeys);
  EXPECT_EQ(j["verdict"], "Wi-Fi \"drops\"");
  EXPECT_EQ(j["uptime_ms"].get<uint64_t>(), 18446744073709551615ull);
  // 23.5 is exact in binary, so the parsed number can be compared with the literal.
  EXPECT_DOUBLE_EQ(j["latency_ms"].get<double>(), 23.5);
}

TEST(StatusDocument, EmptyStatusUsesTheDefaults) {
  const std::string doc = zr::statusjson::status_document(pb::Status());
  // An empty message still yields every key: both latencies are null, the other figures are zero
  // with their usual number of decimals, and the probe state falls back to UNSPECIFIED where the
  // other enumerations use UNKNOWN.
  EXPECT_EQ(doc,
            "{\"state\":\"UNKNOWN\",\"net_state\":\"UNKNOWN\",\"health\":0,"
            "\"latency_ms\":null,\"jitter_ms\":0.0,\"loss_pct\":0.0,\"current_loss_run\":0,"
            "\"ewma_loss\":0.0000,\"internet_controls_up\":0,\"internet_controls_total\":0,"
            "\"uptime_ms\":0,\"monitoring_paused\":false,\"verdict\":\"\",\"culprit\":\"UNKNOWN\","
            "\"confidence\":0.00,\"incident_active\":false,\"server_present\":false,"
            "\"server_label\":\"\",\"server_probe_state\":\"UNSPECIFIED\","
            "\"server_state\":\"UNKNOWN\",\"server_latency_ms\":null,\"server_jitter_ms\":0.0,"
            "\"server_loss_pct\":0.0,\"engine_version\":\"\"}");
  EXPECT_EQ(keys_of(Json::parse(doc)), kKeys);
}

TEST(StatusDocument, EnumerationNamesAndFallBacks) {
  struct Case {
    int value;
    const char* state;
    const char* net_state;
    const char* culprit;
    const char* probe;
  };
  // Each row feeds one number to all the enumerations. They differ in length, so 4 is already
  // unknown as a connection state but still names a network state and a culprit.
  const Case cases[] = {
      {1, "HEALTHY", "HEALTHY", "LOCAL", "VALIDATING"},
      {2, "DEGRADED", "UNSTABLE", "LEGACY_OUTSIDE", "REACHABLE"},
      {3, "INCIDENT", "DOWN", "ISP_OR_UPSTREAM", "UNAVAILABLE"},
      {4, "UNKNOWN", "RECOVERING", "REMOTE_SERVICE", "UNSPECIFIED"},
      {5, "UNKNOWN", "UNKNOWN", "DNS_RESOLVER", "UNSPECIFIED"},
      {6, "UNKNOWN", "UNKNOWN", "INCONCLUSIVE", "UNSPECIFIED"},
      {77, "UNKNOWN", "UNKNOWN", "UNKNOWN", "UNSPECIFIED"},  // a number from a newer schema
  };
  for (const auto& c : cases) {
    pb::Status s;
    // The casts put numbers without an enumerator into the message, as a peer with a newer schema
    // could.
    s.set_state(static_cast<pb::ConnectionState>(c.value));
    s.set_server_state(static_cast<pb::ConnectionState>(c.value));
    s.set_net_state(static_cast<pb::NetworkStateKind>(c.value));
    s.mutable_verdict()->set_culprit(static_cast<pb::Culprit>(c.value));
    s.set_server_probe_state(static_cast<pb::EndpointProbeState>(c.value));
    // Parsing is a check in itself: a bare nan or inf in the text would make it throw and fail the
    // test.
    Json j = Json::parse(zr::statusjson::status_document(s));
    EXPECT_EQ(j["state"], c.state) << c.value;
    EXPECT_EQ(j["server_state"], c.state) << c.value;
    EXPECT_EQ(j["net_state"], c.net_state) << c.value;
    EXPECT_EQ(j["culprit"], c.culprit) << c.value;
    EXPECT_EQ(j["server_probe_state"], c.probe) << c.value;
  }
}

// Covers the two roads to null, an absent latency and a figure that is not finite, with a
// different non-finite value in several fields.
TEST(StatusDocument, MetricsWithoutLatencyAndNonFiniteFiguresStayValidJson) {
  pb::Status s;
  s.mutable_metrics()->set_jitter_ms(std::numeric_limits<float>::quiet_NaN());
  s.mutable_metrics()->set_loss_pct(std::numeric_limits<float>::infinity());
  s.mutable_server_metrics()->set_latency_ms(-std::numeric_limits<float>::infinity());
  s.set_ewma_loss(std::numeric_limits<float>::quiet_NaN());
  // Finite, so it must be written as a number; its 39 integer digits are the longest output fixed
  // has to hold.
  s.set_confidence(std::numeric_limits<float>::max());
  Json j = Json::parse(zr::statusjson::status_document(s));
  EXPECT_TRUE(j["latency_ms"].is_null()) << "metrics present, latency absent";
  EXPECT_TRUE(j["jitter_ms"].is_null());
  EXPECT_TRUE(j["loss_pct"].is_null());
  EXPECT_TRUE(j["server_latency_ms"].is_null());
  EXPECT_TRUE(j["ewma_loss"].is_null());
  // The server metrics exist only because their latency was set, so the jitter is the default 0
  // and not null.
  EXPECT_EQ(j["server_jitter_ms"], 0.0);
  // Equality holds because fixed notation writes every integer digit and a double represents each
  // float exactly.
  EXPECT_DOUBLE_EQ(j["confidence"].get<double>(), std::numeric_limits<float>::max());
}

TEST(Fixed, DecimalsAndRounding) {
  struct Case {
    float value;
    int decimals;
    const char* text;
  };
  // The results follow the stored binary value, not the decimal literal: 0.05f lies slightly above
  // 0.05 and so rounds up to 0.1.
  const Case cases[] = {
      {0.0f, 1, "0.0"},     {0.05f, 1, "0.1"},   {0.25f, 1, "0.2"},  // 0.25 is exact: ties to even
      {1.0f, 4, "1.0000"},  {0.3f, 2, "0.30"},   {-2.55f, 1, "-2.5"},  // -2.55f is below -2.55
      {1234567.0f, 1, "1234567.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(zr::statusjson::fixed(c.value, c.decimals), c.text) << c.value;
}

TEST(JsonEscape, EscapesExactlyTheSpecialCharacters) {
  struct Case {
    std::string in;
    std::string out;
  };
  // The control-character row passes an explicit length, since its text starts with a NUL that
  // would otherwise end it. DEL and the slash must come through unescaped. In the last row 0xFF
  // gives one replacement character and the unfinished E2 82 gives one for each byte.
  const Case cases[] = {
      {"plain", "plain"},
      {"a\"b\\c", "a\\\"b\\\\c"},
      {"\t\n\r", "\\t\\n\\r"},
      {std::string("\x00\x01\x08\x0c\x1f", 5), "\\u0000\\u0001\\u0008\\u000c\\u001f"},
      {"\x7f", "\x7f"},
      {"/", "/"},
      {"Zürich – 東京 🎮", "Zürich – 東京 🎮"},
      {"bad \xff byte \xe2\x82", "bad \xEF\xBF\xBD byte \xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(zr::statusjson::json_escape(c.in), c.out) << c.in;
}

// Tests the escaping from the reader's side: after parsing, the three free-text fields must equal
// what was set, control characters and non-ASCII letters included.
TEST(StatusDocument, EscapedStringsRoundTrip) {
  pb::Status s;
  // The space after \x07 also ends the hex escape, which would otherwise take in any hex digits
  // that followed.
  const std::string text = "tab\there \"q\" back\\slash bell\x07 ünïcödé";
  s.mutable_verdict()->set_text(text);
  s.set_server_label("line\nbreak");
  s.set_daemon_version("v\x01");
  Json j = Json::parse(zr::statusjson::status_document(s));
  EXPECT_EQ(j["verdict"], text);
  EXPECT_EQ(j["server_label"], "line\nbreak");
  EXPECT_EQ(j["engine_version"], "v\x01");
}

}  // namespace
