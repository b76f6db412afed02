/*
 * Runs the frame layer over real Unix sockets: openSocket connects to a FakePeer, and the frame
 * tests use a socketpair whose other end the test drives. Sizes are tried at the limit and one
 * above it, signals and a small send buffer break up writes, and short socket time-outs bring on
 * the waiting failures. Captured log lines come through the process-wide sink, so one capture at a
 * time can be active.
 */
#include "core/link/transport.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/link/system_log.h"
#include "core/testing/fake_peer.h"

namespace app::link {
namespace {

using testing::FakePeer;

// Captures the system log for the life of the object.
struct CapturedLog {
  std::vector<std::string> lines;
  std::mutex mu;
  CapturedLog() {
    setSystemLogSink([this](std::string_view l) {
      std::lock_guard<std::mutex> lock(mu);
      lines.emplace_back(l);
    });
  }
  // Restores standard error while lines and mu still exist; members are destroyed only after this
  // body has run.
  ~CapturedLog() { setSystemLogSink({}); }
};

struct Pair {
  int a = -1, b = -1;
  Pair() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    a = fds[0];
    b = fds[1];
  }
  ~Pair() {
    // A test that closes an end itself sets it to -1, so the same number is not closed twice.
    if (a >= 0) ::close(a);
    if (b >= 0) ::close(b);
  }
};

TEST(OpenSocket, PathLimitIs103BytesPlusNul) {
  // "/tmp/kvpeer-XXXXXX/" is 19 bytes.
  FakePeer fits(std::string(103 - 19, 's'));
  ASSERT_EQ(fits.path().size(), 103u);
  auto ok = openSocket(fits.path());
  ASSERT_TRUE(ok.ok()) << ok.error().description();
  ::close(*ok);

  // One byte more makes 104, or 105 with the NUL, above the limit of 104.
  std::string tooLong = fits.path() + "x";
  auto bad = openSocket(tooLong);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().kind, SocketError::Kind::pathTooLong);
  EXPECT_EQ(bad.error().description(), "socket path too long: " + tooLong);
}

TEST(OpenSocket, MissingSocketIsConnectFailed) {
  auto r = openSocket("/tmp/kv-no-such-dir/zr.sock");
  ASSERT_FALSE(r.ok());
  // errno 2 is ENOENT: the folder in the path does not exist.
  EXPECT_EQ(r.error().description(), "connect() failed: errno 2");
}

TEST(WriteFrame, SizeLimitIsInclusive) {
  Pair p;
  std::string body(kMaxFrameBody, 'b');
  std::string got;
  // Must read while writeFrame runs: a body of 16 MiB is far more than the socket normally
  // buffers, and the blocking send would wait for room.
  std::thread reader([&] { got = FakePeer::readFrame(p.b).value_or(""); });
  ASSERT_TRUE(writeFrame(p.a, body).ok());
  reader.join();
  EXPECT_EQ(got.size(), kMaxFrameBody);

  body.push_back('x');
  auto r = writeFrame(p.a, body);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), SocketError::frameTooLarge(16'777'217));
  EXPECT_EQ(r.error().description(), "frame too large: 16777217 bytes");
  char c;
  // MSG_DONTWAIT turns an empty queue into -1 instead of a wait; even a stray length prefix would
  // make this return 1.
  EXPECT_EQ(::recv(p.b, &c, 1, MSG_DONTWAIT), -1) << "nothing was written";
}

void onSignal(int) {}

TEST(WriteFrame, InterruptedAndPartialWritesContinue) {
  struct sigaction sa {};
  sa.sa_handler = onSignal;  // no SA_RESTART: blocked sends return early
  struct sigaction old {};
  ::sigaction(SIGUSR1, &sa, &old);

  Pair p;
  // With little room to send, the 4 MiB body keeps the writer blocked often, so that signals land
  // inside send().
  int small = 4096;
  ::setsockopt(p.a, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  std::string body(4 * 1024 * 1024, '\0');
  // 7 is odd, so the bytes run through all 256 values before they repeat. Resuming at a wrong
  // offset would shift the pattern and fail the comparison, unless the shift is a multiple of 256.
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7);

  std::atomic<bool> done{false};
  Done result;
  pthread_t writerThread{};
  std::atomic<bool> started{false};
  std::thread writer([&] {
    // Stored before started is set: the main thread uses the id only after it has seen the flag.
    writerThread = pthread_self();
    started = true;
    result = writeFrame(p.a, body);
    done = true;
  });
  while (!started) std::this_thread::yield();
  std::string got;
  std::thread reader([&] {
    auto prefix = readExactStatic(p.b, 4);
    ASSERT_TRUE(prefix);
    size_t n = frameLength(*prefix);
    got.resize(n);
    size_t filled = 0;
    while (filled < n) {
      ssize_t r = ::read(p.b, got.data() + filled, std::min<size_t>(n - filled, 8192));
      ASSERT_GT(r, 0);
      filled += static_cast<size_t>(r);
      // A short pause near each 256 KiB step lets the send buffer fill, so the writer blocks
      // again.
      if (filled % (256 * 1024) < 8192) ::usleep(200);
    }
  });
  // The writer is not joined until this loop ends, so its id stays valid even if it finishes just
  // before the signal is sent.
  while (!done) {
    ::pthread_kill(writerThread, SIGUSR1);
    ::usleep(100);
  }
  writer.join();
  reader.join();
  ::sigaction(SIGUSR1, &old, nullptr);
  ASSERT_TRUE(result.ok()) << result.error().description();
  EXPECT_TRUE(got == body);
}

TEST(WriteFrame, FailuresCarryErrnoAndNeverRaiseSigpipe) {
  {
    Pair p;
    // 100,000 microseconds, or 0.1 s. The buffer takes the first part, then a send waits that long
    // and fails with EAGAIN, which is 11 on Linux.
    timeval tv{0, 100'000};
    ::setsockopt(p.a, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    auto r = writeFrame(p.a, std::string(4 * 1024 * 1024, 'x'));  // nobody reads
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), SocketError::writeFailed(EAGAIN));
    EXPECT_EQ(r.error().description(), "write() failed: errno 11");
  }
  {
    Pair p;
    ::close(p.b);
    p.b = -1;
    auto r = writeFrame(p.a, "hello");  // SIGPIPE would end the test binary
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), SocketError::writeFailed(EPIPE));
  }
}

TEST(ReadExact, OutcomesAndTheTimeOutLine) {
  struct Case {
    const char* name;
    std::string sent;
    bool closeAfter;
    size_t want;
    std::optional<std::string> expected;
    std::vector<std::string> log;
  };
  // The last two cases both get 2 of the 4 bytes wanted; only with the peer still open does the
  // read time out and log.
  const std::vector<Case> cases = {
      {"all there", "abcd", false, 4, "abcd", {}},
      {"zero bytes", "", false, 0, "", {}},
      {"end of stream", "ab", true, 4, std::nullopt, {}},
      {"time-out", "ab", false, 4, std::nullopt, {kRoundTripTimedOut}},
  };
  for (const auto& c : cases) {
    CapturedLog log;
    Pair p;
    timeval tv{0, 100'000};
    ::setsockopt(p.a, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    FakePeer::writeRaw(p.b, c.sent);
    if (c.closeAfter) {
      ::close(p.b);
      p.b = -1;
    }
    EXPECT_EQ(readExactStatic(p.a, c.want), c.expected) << c.name;
    EXPECT_EQ(log.lines, c.log) << c.name;
  }
}

TEST(ReadExact, EventReaderReportsInsteadOfLogging) {
  CapturedLog log;
  Pair p;
  FakePeer::writeRaw(p.b, "xyz");
  auto ok = readExact(p.a, 3);
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, "xyz");
  ::close(p.b);
  p.b = -1;
  auto closed = readExact(p.a, 1);
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(closed.error().description(), "connection closed by daemon");
  // -1 is not a descriptor, so read() fails at once with EBADF.
  auto bad = readExact(-1, 1);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), SocketError::readFailed(EBADF));
  EXPECT_TRUE(log.lines.empty());
}

}  // namespace
}  // namespace app::link
