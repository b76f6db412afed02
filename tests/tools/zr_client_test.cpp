// The protocol client against the real connection task and request handler
// on a Unix socket in a temporary folder. The engine has a fake probe and
// never probes, so no packet leaves the process.
#include <stdlib.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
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

struct ClientRun {
  int status = -1;
  std::string out;
};

class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zr-client-XXXXXX").string();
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
    auto db = std::make_shared<store::SharedStore>(std::move(opened).value());
    handler::HandlerHooks hooks;
    hooks.apply_primary_target = [](const std::string&) {};
    handler_ = std::make_shared<handler::DaemonHandler>(eng_, db, eng_->status_watch(),
                                                        std::make_shared<handler::Cell>(200),
                                                        std::make_shared<handler::Cell>(7'200'000),
                                                        eng_->event_log(), pool_, hooks);

    acceptor_.emplace(io_, asio::local::stream_protocol::endpoint(sock_));
    asio::co_spawn(
        io_,
        [this]() -> asio::awaitable<void> {
          for (;;) {
            auto s = co_await acceptor_->async_accept(asio::use_awaitable);
            server::spawn_connection(std::move(s), handler_, [this](std::string_view l) {
              std::lock_guard lk(lines_mu_);
              lines_.emplace_back(l);
            });
          }
        },
        asio::detached);
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
  }

  void TearDown() override {
    io_.stop();
    for (auto& t : threads_) t.join();
    acceptor_.reset();
    handler_.reset();
    pool_.join();
    eng_.reset();
    std::filesystem::remove_all(dir_);
  }

  ClientRun client(const std::string& args) {
    const std::string cmd = std::string(ZR_CLIENT_PATH) + " --socket " + sock_ + " --timeout-ms 3000 " + args;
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

  std::string dir_, sock_;
  engine::testing::LogLines log_;
  std::shared_ptr<engine::Engine> eng_;
  asio::thread_pool pool_{2};
  std::shared_ptr<handler::DaemonHandler> handler_;
  asio::io_context io_;
  std::optional<asio::local::stream_protocol::acceptor> acceptor_;
  std::vector<std::thread> threads_;
  std::mutex lines_mu_;
  std::vector<std::string> lines_;
};

bool has(const std::string& out, const std::string& part) { return out.find(part) != std::string::npos; }

TEST_F(ClientTest, HandshakeSettingsAndErrors) {
  auto r = client("handshake");
  EXPECT_EQ(r.status, 0) << r.out;
  for (const char* part : {"protocol_major: 1", "protocol_minor: 1", "minimum_compatible_minor: 1",
                           "daemon_version: \"0.1.0\"", "capabilities: PROTOCOL_CAPABILITY_EVENT_BACKFILL",
                           "capabilities: PROTOCOL_CAPABILITY_TYPED_CONFIG"})
    EXPECT_TRUE(has(r.out, part)) << part << "\n" << r.out;

  r = client("--minor 0 --min 0 handshake");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.out, "error: \"incompatible protocol: client 1.0 (min 0), daemon 1.1 (min 1)\"")) << r.out;
  EXPECT_TRUE(has(r.out, "code: ERROR_CODE_UNSUPPORTED")) << r.out;

  r = client("update-settings 'monitoring{interval_ms:50}'");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, "interval_ms: 50")) << r.out;
  EXPECT_FALSE(has(r.out, "loss_threshold_pct")) << r.out;  // replaced whole

  r = client("update-settings 'stream{enabled:true port:9000}'");
  r = client("update-settings 'stream{enabled:false}'");
  EXPECT_TRUE(has(r.out, "  stream {\n  }\n")) << r.out;  // present, enabled false
  r = client("settings");
  EXPECT_TRUE(has(r.out, "interval_ms: 50")) << r.out;

  r = client("--no-handshake pause");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, "ok: true")) << r.out;
  EXPECT_TRUE(has(client("status").out, "monitoring_paused: true"));
  client("resume");

  r = client("server-target --label lab --host 127.1 --port 70000");
  EXPECT_EQ(r.status, 0);
  r = client("server-target --label lab --host 192.0.2.9 --port 70000");
  r = client("network-context 'kind:INTERFACE_KIND_WIFI name:\"lab\" rssi_dbm:-40'");
  r = client("network-context 'kind:INTERFACE_KIND_WIFI name:\"lab\" rssi_dbm:-70'");
  EXPECT_EQ(r.status, 0);
  r = client("recent");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, "measurements {")) << r.out;
  r = client("clear");
  EXPECT_EQ(r.status, 0) << r.out;

  auto lines = log_.take();
  auto count = [&](const std::string& l) { return std::count(lines.begin(), lines.end(), l); };
  EXPECT_EQ(count("[zr-daemon] monitoring paused"), 1);
  EXPECT_EQ(count("[zr-daemon] monitoring resumed"), 1);
  EXPECT_EQ(count("[zr-daemon] game target cleared"), 1);
  EXPECT_EQ(count("[zr-daemon] game target: lab @ 192.0.2.9:65535"), 1);
  EXPECT_EQ(count("[zr-daemon] network: lab (kind=1 vpn=false)"), 1);
}

TEST_F(ClientTest, SubscribeReplaysAndStreamsWithoutDuplicates) {
  for (int i = 0; i < 3; ++i) {
    eng_->pause();
    eng_->resume();
  }
  const uint64_t last = eng_->event_log()->last_seq();
  ASSERT_GE(last, 4u);
  // Live events keep coming while the subscriber replays.
  std::atomic<bool> stop{false};
  std::thread churn([&] {
    while (!stop) {
      eng_->pause();
      eng_->resume();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  auto r = client("subscribe --since 2 --count 20");
  stop = true;
  churn.join();
  EXPECT_EQ(r.status, 0) << r.out;
  std::vector<uint64_t> seqs;
  size_t pos = 0;
  while ((pos = r.out.find("seq: ", pos)) != std::string::npos) {
    seqs.push_back(std::stoull(r.out.substr(pos + 5)));
    pos += 5;
  }
  ASSERT_EQ(seqs.size(), 20u) << r.out;
  EXPECT_EQ(seqs.front(), 3u);
  for (size_t i = 1; i < seqs.size(); ++i) EXPECT_EQ(seqs[i], seqs[i - 1] + 1) << r.out;
  EXPECT_TRUE(r.out.rfind("id: 1 ack { ok: true }", 0) == 0) << r.out;

  auto raw = client("raw 00000000");
  EXPECT_TRUE(has(raw.out, "# closed")) << raw.out;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::lock_guard lk(lines_mu_);
  EXPECT_EQ(lines_, std::vector<std::string>{
                        "[zr-ipc] connection error: I/O error: invalid frame size: 0 bytes (max 16777216)"});
}

}  // namespace
