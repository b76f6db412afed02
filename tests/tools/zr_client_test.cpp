// The protocol client against the real connection task and request handler
// on a Unix socket in a temporary folder. The engine has a fake probe and
// never probes, so no packet leaves the process.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client_run.h"
#include "handler/testing/test_service.h"
#include "wait_until.h"

namespace {

using client_test::ClientRun;

// Runs the command-line client against a service started afresh for each test and checks its exit
// status and printed text. A new in-memory store goes into the service in SetUp, so no settings or
// events pass from one test to the next. The log mutex and lines are declared before the service
// because its connection callback writes to them: they are built first and destroyed last.
class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = zr::store::Store::open(":memory:");
    ASSERT_TRUE(opened.ok());
    service_.start(std::move(opened).value());
  }

  void TearDown() override { service_.stop(); }

  ClientRun client(const std::string& args) { return client_test::run_client(service_.socket_path(), 3000, args); }

  std::mutex lines_mu_;
  std::vector<std::string> lines_;
  // The connection tasks' lines are kept; two threads serve the socket.
  zr::handler::testing::ServiceOptions options() {
    zr::handler::testing::ServiceOptions o;
    // Called on the service's threads while the test thread reads the lines, hence the lock; each
    // view is copied into a string of its own.
    o.connection_log = [this](std::string_view l) {
      std::lock_guard lk(lines_mu_);
      lines_.emplace_back(l);
    };
    o.io_threads = 2;
    return o;
  }
  zr::handler::testing::TestService service_{"zr-client", options()};
};

bool has(const std::string& out, const std::string& part) { return out.find(part) != std::string::npos; }

TEST_F(ClientTest, HandshakeSettingsAndErrors) {
  auto r = client("handshake");
  EXPECT_EQ(r.status, 0) << r.out;
  for (const char* part : {"protocol_major: 1", "protocol_minor: 1", "minimum_compatible_minor: 1",
                           "daemon_version: \"0.1.0\"", "capabilities: PROTOCOL_CAPABILITY_EVENT_BACKFILL",
                           "capabilities: PROTOCOL_CAPABILITY_TYPED_CONFIG"})
    EXPECT_TRUE(has(r.out, part)) << part << "\n" << r.out;

  // A client at 1.0 is below the daemon's minimum minor of 1, so the handshake fails and the exit
  // status is 1.
  r = client("--minor 0 --min 0 handshake");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.out, "error: \"incompatible protocol: client 1.0 (min 0), daemon 1.1 (min 1)\"")) << r.out;
  EXPECT_TRUE(has(r.out, "code: ERROR_CODE_UNSUPPORTED")) << r.out;

  r = client("update-settings 'monitoring{interval_ms:50}'");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, "interval_ms: 100")) << r.out;  // stored in its range
  EXPECT_TRUE(has(r.out, "loss_threshold_pct: 2")) << r.out;  // replaced whole: the default

  // The second update leaves the port out, so 9000 gives way to the default 8787 instead of being
  // kept. A false enabled is not printed, which leaves the port alone in the block.
  r = client("update-settings 'stream{enabled:true port:9000}'");
  r = client("update-settings 'stream{enabled:false}'");
  EXPECT_TRUE(has(r.out, "  stream {\n    port: 8787\n  }\n")) << r.out;  // present, enabled false
  // The stream updates named no monitoring block, so the interval of 100 stored earlier must
  // survive them.
  r = client("settings");
  EXPECT_TRUE(has(r.out, "interval_ms: 100")) << r.out;

  r = client("--no-handshake pause");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, "ok: true")) << r.out;
  EXPECT_TRUE(has(client("status").out, "monitoring_paused: true"));
  client("resume");

  r = client("server-target --label lab --host 127.1 --port 70000");
  EXPECT_EQ(r.status, 0);
  // Port 70000 is stored as 65535, which the log check at the end confirms.
  r = client("server-target --label lab --host 192.0.2.9 --port 70000");
  r = client("network-context 'kind:INTERFACE_KIND_WIFI name:\"lab\" rssi_dbm:-40'");
  // Only the signal strength differs from the call before, and the network line must still be
  // logged just once.
  r = client("network-context 'kind:INTERFACE_KIND_WIFI name:\"lab\" rssi_dbm:-70'");
  EXPECT_EQ(r.status, 0);
  r = client("recent");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, "measurements {")) << r.out;
  r = client("clear");
  EXPECT_EQ(r.status, 0) << r.out;

  auto lines = service_.log().take();
  // Compares whole lines, so a longer line that merely contains the text is not counted.
  auto count = [&](const std::string& l) { return std::count(lines.begin(), lines.end(), l); };
  EXPECT_EQ(count("[zr-daemon] monitoring paused"), 1);
  EXPECT_EQ(count("[zr-daemon] monitoring resumed"), 1);
  EXPECT_EQ(count("[zr-daemon] game target cleared"), 1);
  EXPECT_EQ(count("[zr-daemon] game target: \"lab\" @ 192.0.2.9:65535"), 1);
  EXPECT_EQ(count("[zr-daemon] network: \"lab\" (kind=1 vpn=false)"), 1);
}

TEST_F(ClientTest, SubscribeReplaysAndStreamsWithoutDuplicates) {
  for (int i = 0; i < 3; ++i) {
    service_.engine().pause();
    service_.engine().resume();
  }
  const uint64_t last = service_.engine().event_log()->last_seq();
  // With at least 4 stored events, a replay after 2 has events 3 and 4 to deliver before live
  // ones.
  ASSERT_GE(last, 4u);
  // Live events keep coming while the subscriber replays.
  std::atomic<bool> stop{false};
  std::thread churn([&] {
    while (!stop) {
      service_.engine().pause();
      service_.engine().resume();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  // If 6 events were stored when the replay began, it gives 3 to 6 and the churn thread supplies
  // the other 16, up to 22.
  auto r = client("subscribe --since 2 --count 20");
  stop = true;
  // Joined before the assertions below: a failed ASSERT returns at once, and destroying a joinable
  // thread ends the process.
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
  // A duplicate would repeat a number and a lost event would skip one; either breaks the step of
  // 1.
  for (size_t i = 1; i < seqs.size(); ++i) EXPECT_EQ(seqs[i], seqs[i - 1] + 1) << r.out;
  // A match at position 0 means the acknowledgement was printed ahead of every event.
  EXPECT_TRUE(r.out.rfind("id: 1 ack { ok: true }", 0) == 0) << r.out;

  auto raw = client("raw 00000000");
  EXPECT_TRUE(has(raw.out, "# closed")) << raw.out;
  // The line is written before the connection closes, but logged here from
  // the service's thread.
  testwait::until([&] {
    std::lock_guard lk(lines_mu_);
    return !lines_.empty();
  });
  std::lock_guard lk(lines_mu_);
  // Equality with a single line also shows that the subscriber's connection logged nothing.
  EXPECT_EQ(lines_, std::vector<std::string>{
                        "[zr-ipc] connection error: I/O error: invalid frame size: 0 bytes (max 16777216)"});
}

}  // namespace
