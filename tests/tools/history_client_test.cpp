// zr-client's history commands against the real connection task and request
// handler on a Unix socket, over the history fixture database. The answers
// must be the golden ones of tests/fixtures/history, as the client prints
// them. The engine has a fake probe and never probes.
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

#include "engine/test_fakes.h"
#include "handler/daemon_handler.h"
#include "server/server.h"
#include "store/store.h"

namespace {

namespace pb = korvanelle::v1;

constexpr uint64_t kFixtureNow = 1'765'000'000'000;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct ClientRun {
  int status = -1;
  std::string out;
};

class HistoryClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zr-history-client-XXXXXX").string();
    dir_ = ::mkdtemp(tmpl.data());
    sock_ = dir_ + "/zr.sock";

    engine::EngineDeps deps;
    deps.store = std::make_shared<engine::testing::FakeStore>();
    deps.tasks = std::make_shared<engine::testing::FakeTasks>();
    deps.clock = std::make_shared<engine::testing::FakeClock>();
    deps.probe = std::make_shared<engine::testing::FakeProbe>();
    deps.log = log_.logger();
    eng_ = std::make_shared<engine::Engine>(std::move(deps));
    auto opened = store::Store::open(":memory:");
    ASSERT_TRUE(opened.ok());
    ASSERT_TRUE(opened->db().exec(read_file(std::string(ZR_FIXTURES_DIR) + "/history.sql")).ok());
    auto db = std::make_shared<store::SharedStore>(std::move(opened).value());
    handler::HandlerHooks hooks;
    hooks.apply_primary_target = [](const std::string&) {};
    hooks.now_ms = [this] { return now_.fetch_add(step_); };
    handler_ = std::make_shared<handler::DaemonHandler>(eng_, db, eng_->status_watch(),
                                                        std::make_shared<handler::Cell>(200),
                                                        std::make_shared<handler::Cell>(86'400'000),
                                                        eng_->event_log(), pool_, hooks);

    acceptor_.emplace(io_, asio::local::stream_protocol::endpoint(sock_));
    asio::co_spawn(
        io_,
        [this]() -> asio::awaitable<void> {
          for (;;) {
            auto s = co_await acceptor_->async_accept(asio::use_awaitable);
            server::spawn_connection(std::move(s), handler_, [](std::string_view) {});
          }
        },
        asio::detached);
    thread_ = std::thread([this] { io_.run(); });
  }

  void TearDown() override {
    io_.stop();
    thread_.join();
    acceptor_.reset();
    handler_.reset();
    pool_.join();
    eng_.reset();
    std::filesystem::remove_all(dir_);
  }

  ClientRun client(const std::string& args) {
    const std::string cmd = std::string(ZR_CLIENT_PATH) + " --socket " + sock_ + " --timeout-ms 5000 " + args;
    ClientRun r;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (p == nullptr) return r;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    const int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
  }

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

  std::string dir_, sock_;
  std::atomic<uint64_t> now_{kFixtureNow};
  std::atomic<uint64_t> step_{0};
  engine::testing::LogLines log_;
  std::shared_ptr<engine::Engine> eng_;
  asio::thread_pool pool_{2};
  std::shared_ptr<handler::DaemonHandler> handler_;
  asio::io_context io_;
  std::optional<asio::local::stream_protocol::acceptor> acceptor_;
  std::thread thread_;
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
