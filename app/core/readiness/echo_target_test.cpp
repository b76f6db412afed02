#include "core/readiness/echo_target.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace app::readiness {
namespace {

// Sets or clears the variables the service also reads, and puts them back.
class EnvGuard {
 public:
  EnvGuard() {
    for (const char* name : {"ZR_TARGET", "ZR_CONTROL_A"}) {
      const char* v = std::getenv(name);
      saved_.push_back({name, v ? std::optional<std::string>(v) : std::nullopt});
      ::unsetenv(name);
    }
  }
  ~EnvGuard() {
    for (const auto& [name, v] : saved_) {
      if (v) ::setenv(name, v->c_str(), 1); else ::unsetenv(name);
    }
  }

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST(EchoTarget, SamePrecedenceAsTheService) {
  EnvGuard env;
  const auto a = [](const char* t) { return zr::probe::parse_ipv4(t); };
  // Default: control A (the built-in resolver).
  EXPECT_EQ(echoTarget(""), (EchoTarget{a("1.1.1.1"), {}}));
  EXPECT_EQ(echoTarget(" \t"), (EchoTarget{a("1.1.1.1"), {}}));
  ::setenv("ZR_CONTROL_A", "203.0.113.1", 1);
  EXPECT_EQ(echoTarget(""), (EchoTarget{a("203.0.113.1"), {}}));
  // The configured primary target: a literal at once, a name to resolve.
  EXPECT_EQ(echoTarget(" 198.51.100.7 "), (EchoTarget{a("198.51.100.7"), {}}));
  EXPECT_EQ(echoTarget("probe.lab.test"), (EchoTarget{std::nullopt, "probe.lab.test"}));
  // ZR_TARGET wins over both; an invalid one is ignored.
  ::setenv("ZR_TARGET", "203.0.113.9", 1);
  EXPECT_EQ(echoTarget("probe.lab.test"), (EchoTarget{a("203.0.113.9"), {}}));
  ::setenv("ZR_TARGET", "not-an-address", 1);
  EXPECT_EQ(echoTarget("198.51.100.7"), (EchoTarget{a("198.51.100.7"), {}}));
}

TEST(EchoTarget, ResolvesOnlyWhatIsNotKnown) {
  EXPECT_EQ(resolveEchoTarget({zr::probe::parse_ipv4("192.0.2.1"), {}}), zr::probe::parse_ipv4("192.0.2.1"));
  EXPECT_EQ(resolveEchoTarget({std::nullopt, "localhost"}), zr::probe::parse_ipv4("127.0.0.1"));
  EXPECT_EQ(resolveEchoTarget({std::nullopt, ""}), std::nullopt);
}

}  // namespace
}  // namespace app::readiness
