// zr-client's history commands against the real connection task and request
// handler on a Unix socket, over the history fixture database. The answers
// must be the golden ones of tests/fixtures/history, as the client prints
// them. The engine has a fake probe and never probes.
#include <unistd.h>

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "client_run.h"
#include "handler/testing/test_service.h"
#include "history/testing/test_support.h"

namespace {

namespace pb = korvanelle::v1;
using client_test::ClientRun;
using zr::history::testing::kFixtureNow;
using zr::history::testing::read_file;

class HistoryClientTest : public ::testing::Test {
 protected:
  void SetUp() override { service_.start(zr::history::testing::fixture_store()); }

  void TearDown() override { service_.stop(); }

  ClientRun client(const std::string& args) { return client_test::run_client(service_.socket_path(), 5000, args); }

  // The answer the client prints: request id 7 and the golden body.
  template <typename Body>
  std::string golden_answer(const std::string& name, Body* (pb::Response::*mutable_body)()) {
    pb::Response r;
    r.set_id(7);
    const std::string text = read_file(std::string(ZR_FIXTURES_DIR) + "/history/" + name + ".txt");
    EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, (r.*mutable_body)())) << name;
    std::string out;
    google::protobuf::TextFormat::PrintToString(r, &out);
    return out;
  }

  std::atomic<uint64_t> now_{kFixtureNow};
  std::atomic<uint64_t> step_{0};
  zr::handler::testing::TestService service_{
      "zr-history-client", {.retention_ms = 86'400'000, .now_ms = [this] { return now_.fetch_add(step_); }}};
};

TEST_F(HistoryClientTest, AnswersAreTheGoldenOnes) {
  struct Case {
    const char* args;
    std::string expected;
  };
  const Case cases[] = {
      {"sessions", golden_answer("sessions", &pb::Response::mutable_sessions)},
      {"session session-1764997000000-100", golden_answer("session", &pb::Response::mutable_session)},
      {"incidents", golden_answer("incidents", &pb::Response::mutable_incidents)},
      {"incident incident-1764997010000-1", golden_answer("incident", &pb::Response::mutable_incident)},
      {"report --hours 0", golden_answer("report", &pb::Response::mutable_report)},
  };
  for (const auto& c : cases) {
    auto r = client(c.args);
    EXPECT_EQ(r.status, 0) << c.args;
    EXPECT_EQ(r.out, c.expected) << c.args;
  }
  auto missing = client("session nope");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.out.find("error: \"session not found\""), std::string::npos) << missing.out;
}

// The lab sequence: a session for A with three marks, B replacing A, the
// end of B, and a mark with nothing open.
TEST_F(HistoryClientTest, RealtimeSessionAndMarkers) {
  now_ = kFixtureNow + 3'600'000;  // an hour after the fixture's open session began
  step_ = 1000;
  EXPECT_EQ(client("realtime 'active:true bundle_id:\"com.example.a\" app_label:\"A\"'").status, 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(client("mark-lag").status, 0);
  EXPECT_EQ(client("realtime 'active:true bundle_id:\"com.example.b\" app_label:\"B\"'").status, 0);
  EXPECT_EQ(client("realtime 'active:false'").status, 0);
  auto r = client("mark-lag");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("error: \"no active realtime session\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("code: ERROR_CODE_INTERNAL"), std::string::npos) << r.out;
  r = client("realtime");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("missing realtime session activity"), std::string::npos) << r.out;

  step_ = 0;
  const std::string a = "session-" + std::to_string(kFixtureNow + 3'600'000) + "-" + std::to_string(::getpid());
  r = client("session " + a);
  EXPECT_EQ(r.status, 0) << r.out;
  for (int i = 0; i < 3; ++i) {
    const std::string marker = "marker-" + std::to_string(kFixtureNow + 3'600'000 + 1000 * (i + 1)) + "-" +
                               std::to_string(i);
    EXPECT_NE(r.out.find(marker), std::string::npos) << marker << "\n" << r.out;
  }
  EXPECT_NE(r.out.find("end_ts: " + std::to_string(kFixtureNow + 3'600'000 + 4000)), std::string::npos) << r.out;
}

}  // namespace
