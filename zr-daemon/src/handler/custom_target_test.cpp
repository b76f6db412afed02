/*
 * Checks how a configuration becomes a target and how a bounded wait ends, without asking a real
 * name server. The first test feeds a table of configurations through custom_target_from_config
 * with a scripted resolver and a capturing log, then checks which names were asked and which lines
 * were written. The second drives run_bounded through its three outcomes: a result, a time-out and
 * an exception.
 */
#include "handler/custom_target.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "handler/bounded.h"

namespace zr::handler {
namespace {

namespace pb = korvanelle::v1;

// Dereferenced unchecked, so pass valid address literals only.
engine::IpAddress ip(const char* text) { return *engine::IpAddress::parse(text); }

// Touching the mutable section makes it present even when the values are empty or zero; the absent
// section is covered by a plain pb::Config().
pb::Config with_target(bool enabled, const std::string& label, const std::string& host, uint32_t port) {
  pb::Config c;
  auto* t = c.mutable_custom_target();
  t->set_enabled(enabled);
  t->set_label(label);
  t->set_host(host);
  t->set_port(port);
  return c;
}

TEST(CustomTarget, LiteralsResolutionAndFallbacks) {
  // The lab resolver: one IPv6-only name, one dual name, nothing else.
  std::vector<std::string> asked;
  // Each call is recorded before it is answered, so failed lookups count in `asked` too.
  HostResolver resolve = [&](const std::string& host, uint16_t) -> std::optional<std::vector<engine::IpAddress>> {
    asked.push_back(host);
    if (host == "v6only.test") return std::vector{ip("2001:db8::5")};
    if (host == "dual.test") return std::vector{ip("2001:db8::6"), ip("198.51.100.6")};
    return std::nullopt;
  };
  std::vector<std::string> lines;
  auto log = [&](const std::string& l) { lines.push_back(l); };

  // In rows with `found` false the last three fields are not compared.
  struct Case {
    pb::Config config;
    bool found;
    const char* label;
    const char* address;
    uint16_t port;
  } cases[] = {
      {pb::Config(), false, "", "", 0},
      {with_target(false, "x", "192.0.2.1", 1), false, "", "", 0},
      {with_target(true, "x", "", 1), false, "", "", 0},
      {with_target(true, "lab", "192.0.2.1", 70'000), true, "lab", "192.0.2.1", 65'535},
      {with_target(true, "", "2001:db8::1", 0), true, "2001:db8::1", "2001:db8::1", 0},
      {with_target(true, "", "v6only.test", 443), true, "v6only.test", "2001:db8::5", 443},
      {with_target(true, "", "dual.test", 0), true, "dual.test", "198.51.100.6", 0},
      {with_target(true, "", "dual.test", 9), true, "dual.test", "2001:db8::6", 9},
  };
  // The rows share `asked` and `lines`, so the checks after the loop depend on the order of the
  // table: three rows carry names, and dual.test is asked twice because nothing is cached.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config.ShortDebugString());
    auto got = custom_target_from_config(c.config, resolve, log);
    ASSERT_EQ(got.has_value(), c.found);
    if (!c.found) continue;
    EXPECT_EQ(got->label, c.label);
    EXPECT_EQ(got->address.to_string(), c.address);
    EXPECT_EQ(got->port, c.port);
  }
  // Literals never reach the resolver.
  EXPECT_EQ(asked, (std::vector<std::string>{"v6only.test", "dual.test", "dual.test"}));
  // The rows without a target leave before any lookup, so they must not log either.
  EXPECT_TRUE(lines.empty());

  // IPv6 only and no port: nothing, with the quoted host in the line.
  EXPECT_FALSE(custom_target_from_config(with_target(true, "", "v6only.test", 0), resolve, log));
  EXPECT_FALSE(custom_target_from_config(with_target(true, "", "no \"such\".test", 5), resolve, log));
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "[zr-daemon] custom target host \"v6only.test\" did not resolve",
                       "[zr-daemon] custom target host \"no \\\"such\\\".test\" did not resolve"}));
}

TEST(Bounded, GivesUpAfterTheLimit) {
  auto fast = run_bounded([] { return 7; }, std::chrono::milliseconds(1000));
  ASSERT_TRUE(fast.has_value());
  EXPECT_EQ(*fast, 7);

  // A job that runs until the test lets it go: an answer before that means
  // the wait gave up at its limit instead of waiting for the job.
  auto gate = std::make_shared<std::promise<void>>();
  // The job holds its own copy of the shared future, since its thread may still be running after
  // this test's locals are gone.
  auto released = gate->get_future().share();
  const auto start = std::chrono::steady_clock::now();
  auto slow = run_bounded(
      [released] {
        released.wait();
        return 1;
      },
      std::chrono::milliseconds(50));
  const auto took = std::chrono::steady_clock::now() - start;
  // Opened only after run_bounded has returned: were it to wait for the job, the test would hang
  // above instead of passing late.
  gate->set_value();
  EXPECT_FALSE(slow.has_value());
  // Only the lower bound is checked; a busy machine may wake the waiter well after 50 ms.
  EXPECT_GE(took, std::chrono::milliseconds(50));

  // The return type is spelled out because a body that only throws would deduce void, which
  // std::optional cannot hold.
  auto thrown = run_bounded([]() -> int { throw std::runtime_error("x"); }, std::chrono::milliseconds(1000));
  EXPECT_FALSE(thrown.has_value());
}

}  // namespace
}  // namespace zr::handler
