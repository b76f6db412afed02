/*
 * Runs the request path against scripted peers: what a round trip logs and returns in each kind of
 * failure, how commands map to request bodies, which requests wait beyond four seconds, and that
 * one client keeps its requests in order. A FakePeer script plays the service's side of a
 * connection, typically reading the handshake, answering it, reading the request, then replying or
 * misbehaving. CapturedLog takes over the shared log sink, so lines from all clients of a test
 * land in one list. The time-out cases use real delays of 4.5 s against the 4 s limit.
 */
#include "core/link/requests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>

#include "core/link/system_log.h"
#include "core/link/transport.h"
#include "core/testing/envelopes.h"
#include "core/testing/fake_peer.h"

namespace app::link {
namespace {

using testing::FakePeer;
using namespace std::chrono_literals;

// Collects log lines for as long as it lives. Lines arrive from whichever thread runs the
// exchange, hence the mutex. The sink holds `this`, so the destructor replaces it before the
// members go.
struct CapturedLog {
  std::mutex mu;
  std::vector<std::string> lines;
  CapturedLog() {
    setSystemLogSink([this](std::string_view l) {
      std::lock_guard<std::mutex> lock(mu);
      lines.emplace_back(l);
    });
  }
  ~CapturedLog() { setSystemLogSink({}); }
  // Returns a copy and leaves the lines in place, so a second call gives the earlier lines again.
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> lock(mu);
    return lines;
  }
};

// A peer that answers the handshake, records the request and replies.
FakePeer::Script answering(const pb::Envelope& reply, pb::Request* seen = nullptr) {
  // The reply is captured by value because the script outlives this call. `seen`, if given, is
  // only a pointer, so its target has to outlive the script's run.
  return [reply, seen](int fd) {
    if (!FakePeer::readFrame(fd)) return;
    FakePeer::writeFrame(fd, testing::encode(testing::handshakeReply()));
    auto req = FakePeer::readFrame(fd);
    if (!req) return;
    if (seen) {
      pb::Envelope env;
      env.ParseFromString(*req);
      *seen = env.request();
    }
    FakePeer::writeFrame(fd, testing::encode(reply));
  };
}

// Makes a callback interface blocking. The callback refers to the local promise, which is sound
// because the function returns only after the value has arrived; a callback that never runs would
// block the test for good.
template <typename T>
T await(std::function<void(std::function<void(T)>)> call) {
  std::promise<T> p;
  call([&](T v) { p.set_value(std::move(v)); });
  return p.get_future().get();
}

using Reply = std::optional<pb::Envelope>;

Reply exchangeAndWait(RequestClient& c, pb::Request r) {
  return await<Reply>([&](auto done) { c.exchange(std::move(r), done); });
}

// Takes a plain function pointer, to which the captureless lambdas below convert.
pb::Request bodyOf(void (*set)(pb::Request&)) {
  pb::Request r;
  set(r);
  return r;
}
const auto kExport = [](pb::Request& r) { r.mutable_export_diagnostics(); };
const auto kGetSettings = [](pb::Request& r) { r.mutable_get_settings(); };
const auto kGetSessions = [](pb::Request& r) { r.mutable_get_sessions(); };

TEST(RoundTrip, WhatGetsLogged) {
  // Each case scripts the peer; a null script means no service at all.
  struct Case {
    const char* name;
    bool serviceRunning;
    FakePeer::Script script;
    std::vector<std::string> log;
    bool answered;
  };
  // A reply of exactly 2^24 bytes, the largest a frame may carry.
  pb::Envelope largest;
  // The headers around the string count towards the frame, so the exact size takes two steps:
  // measure a first try, then lengthen the string by what is missing. With one-byte tags and
  // four-byte lengths, two nested headers take 10 bytes; the first try is then 2^24 − 16 + 10 =
  // 2^24 − 6 bytes, and the string grows by 6. Lengths from 2^21 to 2^28 − 1 all take four bytes,
  // so the growth does not change the headers.
  largest.mutable_response()->set_error(std::string(kMaxFrameBody - 16, 'e'));
  largest.mutable_response()->set_error(
      std::string(kMaxFrameBody - 16 + (kMaxFrameBody - largest.ByteSizeLong()), 'e'));
  const std::string largestBody = testing::encode(largest);
  EXPECT_EQ(largestBody.size(), kMaxFrameBody);
  // Completes the handshake properly, then sends the bytes as they are. Each case supplies its own
  // length prefix, so the announced length and the real body can disagree.
  auto replying = [](std::string bytes) {
    return [bytes = std::move(bytes)](int fd) {
      FakePeer::readFrame(fd);
      FakePeer::writeFrame(fd, testing::encode(testing::handshakeReply()));
      FakePeer::readFrame(fd);
      FakePeer::writeRaw(fd, bytes);
    };
  };
  const std::string silentHandshakeFailure =
      std::string(kRoundTripFailedPrefix) + "protocol mismatch: daemon closed during handshake";
  // Silence during the handshake gives two lines, the read's time-out and then the failed
  // handshake. Silence after the request gives only the time-out, since runRoundTrip adds no line
  // when the reply's prefix or body cannot be read.
  const std::vector<Case> cases = {
      {"not running", false, nullptr, {}, false},
      {"silent during the handshake", true,
       [](int fd) {
         FakePeer::readFrame(fd);
         std::this_thread::sleep_for(4500ms);
       },
       {kRoundTripTimedOut, silentHandshakeFailure}, false},
      {"silent after the request", true,
       [](int fd) {
         FakePeer::readFrame(fd);
         FakePeer::writeFrame(fd, testing::encode(testing::handshakeReply()));
         FakePeer::readFrame(fd);
         std::this_thread::sleep_for(4500ms);
       },
       {kRoundTripTimedOut}, false},
      {"error answer", true, answering(testing::errorReply("no active realtime session")), {},
       true},
      {"incompatible service", true,
       [](int fd) {
         FakePeer::readFrame(fd);
         // The client refuses this handshake answer and never sends its request, so the script
         // reads no second frame.
         FakePeer::writeFrame(fd, testing::encode(testing::handshakeReply(2, 0, 0)));
       },
       {std::string(kRoundTripFailedPrefix) +
        "protocol mismatch: daemon protocol is incompatible"},
       false},
      {"reply ends early", true, replying(FakePeer::prefix(50) + "abc"), {}, false},
      {"reply of length 0", true, replying(FakePeer::prefix(0)), {}, false},
      {"reply announcing 2^24 + 1 bytes", true, replying(FakePeer::prefix(16'777'217)), {},
       false},
      {"reply of 2^24 bytes", true, replying(FakePeer::prefix(16'777'216) + largestBody), {},
       true},
      {"undecodable reply", true,
       [](int fd) {
         FakePeer::readFrame(fd);
         FakePeer::writeFrame(fd, testing::encode(testing::handshakeReply()));
         FakePeer::readFrame(fd);
         // In protobuf's encoding 0x0A opens a length-delimited field 1 and 0x05 promises five
         // bytes, but the body ends there. The frame itself is well formed, so the failure arises
         // in decoding and is logged.
         FakePeer::writeFrame(fd, std::string("\x0A\x05", 2));
       },
       {std::string(kRoundTripFailedPrefix) + "protobuf decode error: "}, false},
  };
  CapturedLog log;
  // The two time-out cases wait 4 s each: run them side by side.
  std::vector<std::thread> runs;
  std::mutex failMu;
  std::vector<std::string> failures;
  for (const auto& c : cases) {
    // Capturing `c` by reference is sound because `cases` is const and outlives the threads, which
    // are joined below.
    runs.emplace_back([&c, &failMu, &failures] {
      FakePeer peer;
      if (c.script) peer.then(c.script);
      // The absent socket is a name in the peer's own directory on which nothing listens, so
      // connecting fails there.
      std::string path = c.serviceRunning ? peer.path() : peer.dir() + "/absent.sock";
      pb::Request r;
      r.mutable_get_settings();
      auto env = runRoundTrip(r, path);
      // Mismatches are gathered under the lock with the case's name and reported together after
      // the join.
      if (env.has_value() != c.answered) {
        std::lock_guard<std::mutex> lock(failMu);
        failures.push_back(std::string(c.name) + ": answered=" + std::to_string(env.has_value()));
      }
    });
  }
  for (auto& t : runs) t.join();
  EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
  // Lines from concurrent cases interleave; compare as a multiset, each
  // case's lines in its own order.
  std::vector<std::string> expected;
  for (const auto& c : cases) expected.insert(expected.end(), c.log.begin(), c.log.end());
  std::vector<std::string> got = log.take();
  // What follows this prefix is the decoder's own wording, which the test does not fix; such lines
  // are cut back to the prefix. Searching with rfind from position 0 matches only at the start of
  // the line.
  for (auto& line : got) {
    if (line.rfind(std::string(kRoundTripFailedPrefix) + "protobuf decode error: ", 0) == 0)
      line = std::string(kRoundTripFailedPrefix) + "protobuf decode error: ";
  }
  // Sorting both sides leaves only which lines came and how often: the two silent cases together
  // must give exactly two time-out lines.
  std::sort(expected.begin(), expected.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, expected);
}

TEST(Commands, MapToRequestBodies) {
  RealtimeDetection game;
  game.label = "Arena";
  game.bundleID = "com.example.arena";
  game.kind = RealtimeDetection::ActivityKind::cloudGaming;
  game.confidence = RealtimeDetection::Confidence::high;
  pb::StreamConfig stream;
  stream.set_enabled(true);
  stream.set_port(8787);
  pb::MonitoringConfig mon;
  mon.set_interval_ms(200);

  struct Case {
    const char* name;
    Command cmd;
    std::string expectedText;  // the request in protobuf text form
  };
  // The text form leaves out fields at their default but shows a submessage that is present. So
  // "target { }" means a target was sent with everything empty, which is how a target is cleared,
  // and "logs { }" differs from a patch without logs.
  const Case cases[] = {
      {"clear server target", command::SetServerTarget{"", "", 0},
       "id: 77 set_server_target { target { } }"},
      {"server target", command::SetServerTarget{"EU", "198.51.100.7", 3074},
       "id: 77 set_server_target { target { label: \"EU\" host: \"198.51.100.7\" port: 3074 } }"},
      {"session without detection", command::SetRealtimeSession{std::nullopt, "EU", "h", 7},
       "id: 77 set_realtime_session { activity { } }"},
      {"session with detection", command::SetRealtimeSession{game, "EU", "203.0.113.9", 7},
       "id: 77 set_realtime_session { activity { active: true app_label: \"Arena\" bundle_id: "
       "\"com.example.arena\" kind: REALTIME_ACTIVITY_KIND_CLOUD_GAMING endpoint_label: \"EU\" "
       "endpoint_host: \"203.0.113.9\" endpoint_port: 7 confidence_level: "
       "DETECTION_CONFIDENCE_HIGH } }"},
      {"mark lag", command::MarkLag{"Felt lag"}, "id: 77 mark_lag { note: \"Felt lag\" }"},
      {"stream only", command::UpdateStream{stream},
       "id: 77 update_settings { patch { stream { enabled: true port: 8787 } } }"},
      {"monitoring only", command::UpdateMonitoring{mon},
       "id: 77 update_settings { patch { monitoring { interval_ms: 200 } } }"},
      {"empty logs section still present", command::UpdateLogs{},
       "id: 77 update_settings { patch { logs { } } }"},
      {"notifications", command::UpdateNotifications{},
       "id: 77 update_settings { patch { notifications { } } }"},
      {"general", command::UpdateGeneral{}, "id: 77 update_settings { patch { general { } } }"},
      {"custom target", command::UpdateCustomTarget{},
       "id: 77 update_settings { patch { custom_target { } } }"},
      {"network context", command::SetNetworkContext{}, "id: 77 set_network_context { context { } }"},
      {"pause", command::PauseMonitoring{}, "id: 77 pause_monitoring { }"},
      {"resume", command::ResumeMonitoring{}, "id: 77 resume_monitoring { }"},
      {"clear history", command::ClearHistory{}, "id: 77 clear_history { }"},
  };
  for (const auto& c : cases) {
    // The id 77 only has to come through unchanged.
    EXPECT_EQ(makeRequest(c.cmd, 77).ShortDebugString(), c.expectedText) << c.name;
  }
  // A medium detection.
  game.confidence = RealtimeDetection::Confidence::medium;
  // The table above covers neither this kind nor the medium confidence.
  game.kind = RealtimeDetection::ActivityKind::call;
  pb::Request r = makeRequest(command::SetRealtimeSession{game, "", "", 0}, 1);
  EXPECT_EQ(r.set_realtime_session().activity().confidence_level(), pb::DETECTION_CONFIDENCE_MEDIUM);
  EXPECT_EQ(r.set_realtime_session().activity().kind(), pb::REALTIME_ACTIVITY_KIND_CALL);
  // The message also has a text field `confidence`; the request leaves it empty and carries the
  // level in the enumeration alone.
  EXPECT_EQ(r.set_realtime_session().activity().confidence(), "");
}

TEST(RequestIds, NeverZero) {
  for (int i = 0; i < 1000; ++i) ASSERT_NE(newRequestId(), 0u);
  // Two draws from 64 bits are equal about once in 2^64 runs, so this does not fail by chance in
  // practice.
  EXPECT_NE(newRequestId(), newRequestId());
}

// A service that needs 4.5 s for its answer: past the ordinary limit, well
// inside the export's and the clear's.
TEST(RequestClient, OnlyTheExportAndTheClearWaitBeyondFourSeconds) {
  auto slowAnswer = [](pb::Envelope reply) {
    return [reply](int fd) {
      if (!FakePeer::readFrame(fd)) return;
      FakePeer::writeFrame(fd, testing::encode(testing::handshakeReply()));
      FakePeer::readFrame(fd);
      std::this_thread::sleep_for(4500ms);
      FakePeer::writeFrame(fd, testing::encode(reply));
    };
  };
  pb::Envelope exported;
  exported.mutable_response()->mutable_export_result()->set_file_path("/home/ana/Desktop/k.tar.gz");
  pb::Envelope config;
  config.mutable_response()->mutable_config();
  pb::Envelope ack;
  ack.mutable_response()->mutable_ack();
  // Each request gets a peer and a client of its own so that the waits overlap. Through one client
  // they would queue up: 4.5 + 4 + 4.5 + 4 = 17 s. The clients are declared after the peers and so
  // are destroyed, and their workers joined, first.
  FakePeer exportPeer, settingsPeer, clearPeer, pausePeer;
  exportPeer.then(slowAnswer(exported));
  settingsPeer.then(slowAnswer(config));
  clearPeer.then(slowAnswer(ack));
  pausePeer.then(slowAnswer(ack));
  RequestClient exportClient(exportPeer.path()), settingsClient(settingsPeer.path()), clearClient(clearPeer.path()),
      pauseClient(pausePeer.path());
  CapturedLog log;
  std::promise<Reply> path, settings, cleared, paused;
  // The callback keeps a reference to the promise, which must therefore live until the reply is
  // in.
  auto into = [](std::promise<Reply>& p) { return [&p](Reply v) { p.set_value(std::move(v)); }; };
  exportClient.exchange(bodyOf(kExport), into(path));
  settingsClient.exchange(bodyOf(kGetSettings), into(settings));
  // The 0 is a placeholder, since exchange gives the request a fresh id.
  clearClient.exchange(makeRequest(command::ClearHistory{}, 0), into(cleared));
  pauseClient.exchange(makeRequest(command::PauseMonitoring{}, 0), into(paused));
  const Reply exportReply = path.get_future().get();
  ASSERT_TRUE(exportReply);
  EXPECT_EQ(exportReply->response().export_result().file_path(), "/home/ana/Desktop/k.tar.gz");
  EXPECT_EQ(settings.get_future().get(), std::nullopt);
  EXPECT_TRUE(cleared.get_future().get());
  EXPECT_FALSE(paused.get_future().get());
  // One line each from the settings and the pause request. All four replies have been waited for,
  // and a time-out is logged before its callback runs, so the list is complete here.
  EXPECT_EQ(log.take(), (std::vector<std::string>{kRoundTripTimedOut, kRoundTripTimedOut}));
}

TEST(RequestClient, ServiceStoppedGivesFallbacksWithoutLogLines) {
  CapturedLog log;
  // Connecting to this path fails, and runRoundTrip returns at that point without logging. Each
  // call still gets its callback, with nullopt.
  RequestClient client("/tmp/kv-no-such-dir/zr.sock");
  EXPECT_FALSE(exchangeAndWait(client, makeRequest(command::ClearHistory{}, 0)));
  EXPECT_FALSE(exchangeAndWait(client, bodyOf(kGetSessions)));
  EXPECT_FALSE(exchangeAndWait(client, bodyOf(kGetSettings)));
  EXPECT_TRUE(log.take().empty());
}

TEST(RequestClient, RequestsRunOneAfterAnother) {
  FakePeer peer;
  std::vector<std::string> order;
  std::mutex mu;
  // The peer serves connections concurrently: were the client to run two
  // exchanges at once, the second would start before the first ends.
  peer.serveConcurrently();
  auto note = [&](std::string what) {
    std::lock_guard<std::mutex> lock(mu);
    order.push_back(std::move(what));
  };
  auto slow = [&](const char* name, std::chrono::milliseconds delay) {
    // `name` and `delay` are copied because the returned script outlives this call; `note` belongs
    // to the test and can be referred to.
    return [&, name, delay](int fd) {
      if (!FakePeer::readFrame(fd)) return;
      note(std::string(name) + " start");
      FakePeer::writeFrame(fd, testing::encode(testing::handshakeReply()));
      FakePeer::readFrame(fd);
      std::this_thread::sleep_for(delay);
      // Noted before the reply goes out. Once the client has the reply it may open the next
      // connection, and "second start" could then be recorded ahead of "first end".
      note(std::string(name) + " end");
      FakePeer::writeFrame(fd, testing::encode(testing::ackReply()));
    };
  };
  // The first exchange is held for 300 ms while the second has no delay, so an overlap would put
  // "second start" between the first one's two entries.
  peer.then(slow("first", 300ms));
  peer.then(slow("second", 0ms));
  RequestClient client(peer.path());
  std::promise<void> firstDone, secondDone;
  // Needs no lock: both callbacks run on the client's one worker thread, and the test reads the
  // list only after the second promise is set.
  std::vector<int> callbacks;
  client.exchange(makeRequest(command::MarkLag{"Felt lag"}, 0), [&](Reply r) {
    EXPECT_TRUE(r);
    callbacks.push_back(1);
    firstDone.set_value();
  });
  client.exchange(makeRequest(command::ClearHistory{}, 0), [&](Reply r) {
    EXPECT_TRUE(r);
    callbacks.push_back(2);
    secondDone.set_value();
  });
  firstDone.get_future().wait();
  secondDone.get_future().wait();
  EXPECT_EQ(order, (std::vector<std::string>{"first start", "first end", "second start",
                                             "second end"}));
  EXPECT_EQ(callbacks, (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace app::link
