// Helpers for tests that probe: they run only inside a network lab built by
// tests/lab/zr-lab. Their main() re-executes the test binary under
// "zr-lab session" when run as root; without root every LabTest is skipped.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lab {

// The lab's fixed addresses (documentation ranges).
inline constexpr const char* kClient = "192.0.2.2";
inline constexpr const char* kRouter = "192.0.2.1";
inline constexpr const char* kTarget = "203.0.113.1";    // also control A
inline constexpr const char* kControlB = "203.0.113.2";
inline constexpr const char* kServer = "203.0.113.3";
inline constexpr const char* kDnsHost = "probe.lab.test";

// True inside a lab (the test process runs in its client namespace).
bool inside();

// For a test binary's main(), after InitGoogleTest: when run as root outside
// a lab and not just listing tests, replaces this process with itself run
// inside a fresh lab ("zr-lab session", torn down whatever happens) with
// `args` (the original argv); returns only when nothing is to be done, or
// when exec failed (then false).
bool enterLab(const std::vector<std::string>& args);

// Inside a lab: a fresh short folder made HOME for whatever the test starts
// (empty outside a lab), with a runtime folder of its own as XDG_RUNTIME_DIR
// and no XDG_DATA_HOME. The caller removes it.
std::string privateHome();

// Runs "zr-lab VERB <this lab> ARGS" (cut, restore, noroute, loss N,
// drop-ttl, router CMD...); returns its exit status.
int verb(const std::string& verb_and_args);

// Runs a shell command in the client namespace (where the test runs);
// returns its exit status.
int sh(const std::string& command);

// Skips unless inside a lab; puts the lab back to normal after each test.
class LabTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!inside()) GTEST_SKIP() << "probing tests need root: they run inside a network lab";
  }
  void TearDown() override {
    if (inside()) verb("restore");
  }
};

}  // namespace lab
