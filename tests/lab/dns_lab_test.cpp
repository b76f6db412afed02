// The DNS check with the system resolver inside the lab (private hosts file,
// a resolver address where nothing answers).
#include "lab.h"
#include "probe/dns_check.h"
#include "echo/targets.h"
#include "runtime/runtime.h"
#include "wait_until.h"

#include <thread>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {
class Dns : public lab::LabTest {};
}  // namespace

TEST_F(Dns, LabNameResolvesAndAnUnknownNameFailsWithinTheLimit) {
  EXPECT_EQ(zr::probe::dns_host(), lab::kDnsHost);  // the lab exports ZR_DNS_HOST
  EXPECT_TRUE(zr::probe::system_lookup(lab::kDnsHost));
  auto start = Clock::now();
  EXPECT_FALSE(zr::probe::system_lookup("no-such-host.invalid"));
  EXPECT_LT(Clock::now() - start, 2s);

  zr::runtime::Runtime rt;
  zr::probe::DnsHealth good(rt, lab::kDnsHost);
  zr::probe::DnsHealth bad(rt, "no-such-host.invalid");
  EXPECT_TRUE(good.tick_flag());
  EXPECT_TRUE(bad.tick_flag());
  ASSERT_TRUE(testwait::until([&] { return !good.cache().in_flight && !bad.cache().in_flight; }));
  EXPECT_TRUE(good.tick_flag());
  EXPECT_FALSE(bad.tick_flag());
}
