// The network-context monitor against the lab client's real links, routes
// and rtnetlink notices. Only routes are looked up; nothing is sent.
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QElapsedTimer>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "core/netmon/live_system.h"
#include "core/netmon/route_events.h"
#include "lab.h"
#include "qt/link/qt_test_support.h"
#include "qt/netmon/network_monitor.h"

namespace {

using app::netmon::Context;
using app::qt::NetworkMonitor;
using Kind = Context::NetworkKind;
namespace qtt = app::qt::testing;

const Context kEthernet{Kind::ethernet, "Ethernet", false};

// The real monitor (routes, sysfs, rtnetlink) recording what it reports.
struct Watch {
  std::vector<Context> reports;
  std::vector<qint64> at;  // milliseconds since `clock` started
  QElapsedTimer clock;
  std::unique_ptr<NetworkMonitor> monitor;

  explicit Watch(int receiveBuffer = app::netmon::RouteEvents::kReceiveBuffer) {
    qtt::ensureApp();
    clock.start();
    monitor = std::make_unique<NetworkMonitor>(
        app::netmon::readContext,
        [receiveBuffer]() -> std::unique_ptr<app::netmon::ChangeFeed> {
          auto events = app::netmon::RouteEvents::open(receiveBuffer);
          EXPECT_TRUE(events) << events.error();
          return events ? std::move(events.value()) : nullptr;
        },
        NetworkMonitor::Timing{});
    monitor->onChange = [this](const Context& c) {
      reports.push_back(c);
      at.push_back(clock.elapsed());
    };
    monitor->start();
    EXPECT_TRUE(qtt::spinUntil([&] { return !reports.empty(); }));
  }
};

// A tun device held open here, so that it has a carrier like a VPN's.
class Tun {
 public:
  explicit Tun(const char* name) {
    fd_ = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    EXPECT_GE(fd_, 0);
    ifreq ifr{};
    ifr.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::strncpy(ifr.ifr_name, name, IFNAMSIZ - 1);
    EXPECT_EQ(::ioctl(fd_, TUNSETIFF, &ifr), 0);
  }
  ~Tun() { ::close(fd_); }  // the device goes with its last descriptor

 private:
  int fd_ = -1;
};

class NetworkContextLab : public lab::LabTest {
 protected:
  // A fresh lab's links finish IPv6 duplicate address detection a moment
  // after they come up, with one more notice each; counting pushes starts
  // after that.
  void SetUp() override {
    lab::LabTest::SetUp();
    if (IsSkipped()) return;
    QElapsedTimer t;
    t.start();
    while (lab::sh("test -z \"$(ip -6 addr show tentative)\"") != 0 &&
           t.elapsed() < testwait::kGenerous.count()) {
      ::usleep(50 * 1000);
    }
  }
};

TEST_F(NetworkContextLab, TheVethLinkReadsAsEthernet) {
  EXPECT_EQ(app::netmon::readContext(), kEthernet);
  Watch w;
  ASSERT_EQ(w.reports.size(), 1u);
  EXPECT_EQ(w.reports[0], kEthernet);
}

TEST_F(NetworkContextLab, ATunnelTakingTheDefaultRouteGivesOnePushWithTheVpnFlag) {
  Watch w;
  Tun tun("zrt0");
  qint64 before = w.clock.elapsed();
  // The two halves of the address space, as VPN clients route them, so the
  // Ethernet default stays underneath. One batch, as a VPN client makes its
  // changes: however slow the machine, the notices come as one burst.
  ASSERT_EQ(lab::sh("printf '%s\\n' 'link set zrt0 up' 'addr add 10.99.0.2/32 dev zrt0' "
                    "'route add 0.0.0.0/1 dev zrt0' 'route add 128.0.0.0/1 dev zrt0' | ip -batch -"),
            0);
  ASSERT_TRUE(qtt::spinUntil([&] { return w.reports.size() >= 2; }));
  qtt::spinFor(1500);
  ASSERT_EQ(w.reports.size(), 2u);
  EXPECT_EQ(w.reports[1], (Context{Kind::ethernet, "Ethernet", true}));
  std::printf("[ figure ] tunnel up → push after %lld ms\n",
              static_cast<long long>(w.at[1] - before));

  // With the tunnel as the only default route nothing is known underneath.
  ASSERT_EQ(lab::sh("ip route del 0.0.0.0/1 && ip route del 128.0.0.0/1 && "
                    "ip route replace default dev zrt0"),
            0);
  EXPECT_EQ(app::netmon::readContext(), (Context{Kind::other, "VPN", true}));
}

TEST_F(NetworkContextLab, ABurstOfNoticesGivesOnePush) {
  // 40 address changes and a link coming and going: well over a hundred
  // messages in a fraction of a second. With a tiny receive buffer they
  // overflow it, which must end the same way.
  for (int buffer : {app::netmon::RouteEvents::kReceiveBuffer, 4096}) {
    SCOPED_TRACE(buffer);
    Watch w(buffer);
    ASSERT_EQ(lab::sh("{ echo 'link add zrd0 type veth peer name zrdp'; echo 'link set zrd0 up'; "
                      "for i in $(seq 1 40); do echo \"addr add 10.77.0.$i/32 dev zrd0\"; done; "
                      "echo 'link del zrd0'; } | ip -batch -"),
              0);
    ASSERT_TRUE(qtt::spinUntil([&] { return w.reports.size() >= 2; }));
    qtt::spinFor(1500);
    EXPECT_EQ(w.reports.size(), 2u);
    EXPECT_EQ(w.reports.back(), kEthernet);
  }
}

TEST_F(NetworkContextLab, AnOverflowingNoticeSocketSaysSo) {
  auto events = app::netmon::RouteEvents::open(4096);
  ASSERT_TRUE(events) << events.error();
  ASSERT_EQ(lab::sh("{ echo 'link add zrd1 type veth peer name zrdq'; echo 'link set zrd1 up'; "
                    "for i in $(seq 1 200); do echo \"addr add 10.78.0.$i/32 dev zrd1\"; done; "
                    "echo 'link del zrd1'; } | ip -batch -"),
            0);
  auto first = (*events)->drain();
  EXPECT_TRUE(first.overflowed);
  EXPECT_FALSE(first.failed);
  auto second = (*events)->drain();  // the socket goes on working
  EXPECT_FALSE(second.overflowed);
  EXPECT_FALSE(second.failed);
}

}  // namespace
