// ICMP echo against the lab's hosts.
#include "lab.h"
#include "echo/echo.h"

#include <errno.h>
#include <poll.h>

#include <chrono>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

zr::probe::Ipv4 addr(const char* text) { return *zr::probe::parse_ipv4(text); }

class Echo : public lab::LabTest {};

}  // namespace

TEST_F(Echo, TargetAndRouterAnswerWithinMicroseconds) {
  for (const char* host : {lab::kTarget, lab::kControlB, lab::kRouter}) {
    auto o = zr::probe::echo_exchange(addr(host), zr::probe::process_ident(), 0x1234, 150ms);
    EXPECT_EQ(o.code, zr::model::EchoStatus::Reply) << host;
    EXPECT_LT(o.value, 20'000u) << host;  // microseconds
    auto rtt = zr::probe::icmp_echo_blocking(addr(host), zr::probe::process_ident(), 0x2345, 150ms);
    ASSERT_TRUE(rtt.has_value()) << host;
    EXPECT_GT(*rtt, 0.0f);
    EXPECT_LT(*rtt, 20.0f);
  }
}

TEST_F(Echo, ConcurrentExchangesEachTakeTheirOwnReply) {
  std::vector<zr::probe::EchoOutcome> out(24);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < out.size(); ++i) {
    threads.emplace_back([&, i] {
      // Same identifier and even the same sequence: the kernel's per-socket
      // id keeps them apart.
      out[i] = zr::probe::echo_exchange(addr(i % 2 ? lab::kTarget : lab::kControlB),
                                    zr::probe::process_ident(), 7, 500ms);
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& o : out) EXPECT_EQ(o.code, zr::model::EchoStatus::Reply);
}

TEST_F(Echo, NoAnswerEndsAtTheTimeoutAndZeroTimeoutDoesNotWait) {
  ASSERT_EQ(lab::verb("cut"), 0);
  auto start = Clock::now();
  auto o = zr::probe::echo_exchange(addr(lab::kTarget), zr::probe::process_ident(), 1, 400ms);
  auto took = Clock::now() - start;
  EXPECT_EQ(o, (zr::probe::EchoOutcome{zr::model::EchoStatus::NoReply, 0}));
  // The router's unreachable reports neither end nor extend the wait (twice
  // the time-out would be 800 ms).
  EXPECT_GE(took, 399ms);
  EXPECT_LT(took, 750ms);

  ASSERT_EQ(lab::verb("restore"), 0);
  start = Clock::now();
  o = zr::probe::echo_exchange(addr(lab::kTarget), zr::probe::process_ident(), 2, 0ms);
  EXPECT_EQ(o.code, zr::model::EchoStatus::NoReply);
  EXPECT_LT(Clock::now() - start, 120ms);
}

TEST_F(Echo, NoRouteIsASendErrorAtOnce) {
  ASSERT_EQ(lab::verb("noroute"), 0);
  auto start = Clock::now();
  auto o = zr::probe::echo_exchange(addr(lab::kTarget), zr::probe::process_ident(), 3, 150ms);
  EXPECT_EQ(o, (zr::probe::EchoOutcome{zr::model::EchoStatus::SendFailed, ENETUNREACH}));
  EXPECT_LT(Clock::now() - start, 120ms);  // well before the 150 ms time-out
  EXPECT_FALSE(zr::probe::icmp_echo_blocking(addr(lab::kTarget), zr::probe::process_ident(), 3, 150ms));
}

TEST_F(Echo, RefusedSocketsSayRefusedAndExplainThemselves) {
  EXPECT_FALSE(zr::probe::icmp_permission_note().has_value());
  ASSERT_EQ(lab::sh("sysctl -qw net.ipv4.ping_group_range='1 0'"), 0);
  auto o = zr::probe::echo_exchange(addr(lab::kTarget), zr::probe::process_ident(), 4, 150ms);
  // Nothing went out: not the same as an echo nobody answered.
  EXPECT_EQ(o, (zr::probe::EchoOutcome{zr::model::EchoStatus::SendFailed, static_cast<uint32_t>(EACCES)}));
  int error = 0;
  EXPECT_FALSE(zr::probe::EchoSocket::open(&error).valid());
  EXPECT_EQ(error, EACCES);
  EXPECT_FALSE(zr::probe::icmp_echo_blocking(addr(lab::kTarget), zr::probe::process_ident(), 5, 150ms));
  auto note = zr::probe::icmp_permission_note();
  ASSERT_TRUE(note.has_value());
  EXPECT_NE(note->find("ping_group_range is \"1 0\""), std::string::npos) << *note;
  EXPECT_NE(note->find("0 2147483647"), std::string::npos) << *note;
  EXPECT_NE(note->find("/etc/sysctl.d/"), std::string::npos) << *note;
  lab::sh("sysctl -qw net.ipv4.ping_group_range='0 2147483647'");
}

// A router that refuses to forward our echoes reports them ("administra-
// tively prohibited"). Its report leaves an error on the socket that the
// next call fails with once (EHOSTUNREACH here; EACCES, which reads like a
// refused socket, for other kinds): a send must not take it for its own,
// and the report itself is read among the replies, naming the router.
TEST_F(Echo, RoutersReportsAreReadAmongRepliesAndNeverFailTheNextSend) {
  ASSERT_EQ(lab::verb("router sh -c 'nft delete table ip zrlab 2>/dev/null; printf \"table ip zrlab { "
                      "chain forward { type filter hook forward priority 0; icmp type echo-request "
                      "reject with icmp type admin-prohibited; }; }\" | nft -f -'"),
            0);
  auto s = zr::probe::EchoSocket::open();
  ASSERT_TRUE(s.valid());
  ASSERT_EQ(s.send(addr(lab::kTarget), 1), 0);
  pollfd p{s.fd(), POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 5000), 1);  // the report is there, unread
  ASSERT_TRUE(p.revents & POLLERR);
  EXPECT_EQ(s.send(addr(lab::kTarget), 2), 0);

  int reports = 0;
  const auto end = Clock::now() + 10s;
  while (reports < 2 && Clock::now() < end) {
    while (auto got = s.receive()) {
      EXPECT_FALSE(got->echo_reply);
      ASSERT_TRUE(got->report);
      EXPECT_EQ(got->from, addr(lab::kRouter));
      EXPECT_EQ(got->report_type, 3);
      EXPECT_EQ(got->report_code, 13);
      EXPECT_TRUE(zr::probe::is_route_report(*got));
      ++reports;
    }
    ::poll(&p, 1, 100);
  }
  EXPECT_EQ(reports, 2);

  // Replies come as before once the router forwards again.
  ASSERT_EQ(lab::verb("restore"), 0);
  ASSERT_EQ(s.send(addr(lab::kTarget), 3), 0);
  std::optional<zr::probe::EchoReceived> reply;
  while (!reply && ::poll(&p, 1, 5000) == 1) {
    while (auto got = s.receive()) {
      if (got->echo_reply) reply = got;
    }
  }
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->seq, 3);
  EXPECT_EQ(reply->from, addr(lab::kTarget));
}
