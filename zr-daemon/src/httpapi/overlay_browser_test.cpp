// The overlay page in a real browser: headless Chromium loads it from the
// endpoint and the test reads the card back from the DOM. Chromium may try
// to reach outside hosts on its own, so the test runs in a network namespace
// of its own (it re-executes itself under `unshare -n`), where only the
// loopback interface exists.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "httpapi/overlay_page.h"
#include "httpapi/server.h"
#include "korvanelle/v1/korvanelle.pb.h"
#include "statusjson/statusjson.h"

namespace {

namespace fs = std::filesystem;
namespace pb = korvanelle::v1;

// Set on the command line by run_inside_namespace. Its presence tells SetUp that this process is
// the inner one.
constexpr const char* kInNamespace = "ZR_OVERLAY_TEST_NETNS";
const std::string kToken = "4f1c2b3a4f1c2b3a4f1c2b3a4f1c2b3a4f1c2b3a4f1c2b3a";

// Returns the command's standard output up to end of file, or an empty string when it cannot be
// started. The exit status is not passed on, so callers judge by the text.
std::string capture(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  ::pclose(p);
  return out;
}

// Headless Chromium with everything that phones home switched off and a
// fresh profile; `action` is --dump-dom or --screenshot=...
std::string chromium(const std::string& url, const std::string& action, int budget_ms) {
  char tmpl[] = "/tmp/zr-chromium-XXXXXX";
  fs::path profile = ::mkdtemp(tmpl);
  // The time budget is virtual: the page's timers advance through that many milliseconds before
  // the DOM is dumped. The outer timeout ends a browser that hangs after 60 real seconds. The URL
  // is quoted because the shell would otherwise read its question mark as a file pattern.
  std::string out = capture(
      "timeout 60 chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run"
      " --disable-background-networking --disable-component-update --disable-sync"
      " --disable-dev-shm-usage --hide-scrollbars --window-size=260,150"
      " --user-data-dir=" + profile.string() +
      " --virtual-time-budget=" + std::to_string(budget_ms) + " " + action + " '" + url +
      "' 2>/dev/null");
  fs::remove_all(profile);
  return out;
}

// Finds an element only when id is the last attribute of its tag, and returns the text up to the
// next tag. "<missing>" keeps an absent element apart from an empty one, such as the verdict of a
// healthy network.
std::string text_of(const std::string& dom, const std::string& id) {
  std::string open = "id=\"" + id + "\">";
  size_t at = dom.find(open);
  if (at == std::string::npos) return "<missing>";
  at += open.size();
  return dom.substr(at, dom.find('<', at) - at);
}

// The fractions exercise the page's rounding: 23.4 is shown as 23ms and 2.6 as 3ms.
pb::Status healthy() {
  pb::Status s;
  s.set_net_state(pb::NETWORK_STATE_KIND_HEALTHY);
  s.mutable_metrics()->set_latency_ms(23.4f);
  s.mutable_metrics()->set_jitter_ms(2.6f);
  s.mutable_metrics()->set_loss_pct(0.0f);
  return s;
}

// Latency is left unset on purpose, so the page gets null and shows "--", while the jitter of 0 is
// still shown as 0ms.
pb::Status upstream_cut() {
  pb::Status s;
  s.set_net_state(pb::NETWORK_STATE_KIND_DOWN);
  s.mutable_metrics()->set_jitter_ms(0.0f);
  s.mutable_metrics()->set_loss_pct(100.0f);
  s.mutable_verdict()->set_text("Your internet provider or upstream link is down");
  return s;
}

// Each test runs in two processes. The outer one starts no server and only launches the inner one,
// which serves the page and drives the browser. A test body therefore has to begin by checking
// outer_ and handing over to run_inside_namespace.
class OverlayInBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv(kInNamespace) == nullptr) {
      if (::geteuid() != 0) GTEST_SKIP() << "needs root for a private network namespace";
      if (::access("/usr/bin/chromium", X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
      if (::access("/usr/bin/unshare", X_OK) != 0) GTEST_SKIP() << "unshare is not installed";
      outer_ = true;
      return;
    }
    ASSERT_EQ(std::system("ip link set lo up"), 0);
    zr::httpapi::Site site;
    // Must equal the token written into the page, which sends it back with each poll.
    site.token = kToken;
    site.page = zr::httpapi::overlay_page(kToken);
    site.status_json = [this] {
      // Counts from 1, so n is the number of the poll being answered.
      int n = ++polls_;
      switch (script_.load()) {
        case Script::kHealthy: return zr::statusjson::status_document(healthy());
        case Script::kCutAfterTwoPolls:
          // Polls 1 and 2 see a healthy network, poll 3 and later see the cut.
          return zr::statusjson::status_document(n <= 2 ? healthy() : upstream_cut());
        case Script::kBreaksAfterOnePoll:
          return n <= 1 ? zr::statusjson::status_document(healthy()) : std::string("not json");
        case Script::kNetState: {
          pb::Status s = healthy();
          s.set_net_state(static_cast<pb::NetworkStateKind>(net_state_.load()));
          return zr::statusjson::status_document(s);
        }
      }
      // Each case above returns, so this is reached only for a value outside the enum.
      return std::string();
    };
    auto port = zr::httpapi::serve_site(io_, 0, site, [](std::string_view) {});
    ASSERT_TRUE(port.has_value());
    base_ = "http://127.0.0.1:" + std::to_string(*port);
    // Started after serve_site, since run() would return at once on a context with no work.
    io_thread_ = std::thread([this] { io_.run(); });
  }
  void TearDown() override {
    io_.stop();
    // There is no thread to join in the outer process, after a skip, or when SetUp failed early.
    if (io_thread_.joinable()) io_thread_.join();
  }

  // Re-runs this very test inside a new network namespace.
  void run_inside_namespace() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Resolved here because inside the command /proc/self would mean the process that opens it,
    // not this test binary.
    std::string self = fs::read_symlink("/proc/self/exe");
    std::string cmd = std::string(kInNamespace) + "=1 unshare -n '" + self + "' --gtest_filter=" +
                      info->test_suite_name() + "." + info->name();
    // The inner run's exit code carries its result: a failed check there gives a non-zero code and
    // fails the outer test too.
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }

  // Selects how status_json answers. kNetState serves the healthy figures with whatever state
  // net_state_ holds.
  enum class Script { kHealthy, kCutAfterTwoPolls, kBreaksAfterOnePoll, kNetState };

  bool outer_ = false;
  // This and the two values below are shared between the test body and the server thread, hence
  // atomic.
  std::atomic<Script> script_{Script::kHealthy};
  std::atomic<int> polls_{0};
  std::atomic<int> net_state_{0};
  asio::io_context io_;
  std::thread io_thread_;
  std::string base_;
};

TEST_F(OverlayInBrowser, CardShowsTheLiveStatusAndFollowsIt) {
  if (outer_) return run_inside_namespace();

  // 1200 ms leaves room for the poll on load and those due at 500 and 1000 ms; the check below
  // asks for two.
  std::string dom = chromium(base_ + "/overlay?token=" + kToken, "--dump-dom", 1200);
  ASSERT_NE(dom.find("id=\"card\""), std::string::npos) << dom;
  EXPECT_EQ(text_of(dom, "label"), "Network healthy");
  EXPECT_EQ(text_of(dom, "ping"), "23ms");
  EXPECT_EQ(text_of(dom, "loss"), "0%");
  EXPECT_EQ(text_of(dom, "jitter"), "3ms");
  EXPECT_EQ(text_of(dom, "verdict"), "");
  EXPECT_NE(dom.find("--accent: #34c759"), std::string::npos);
  // The style sheet spells its rule #card.stale, so this text can only come from the class set on
  // the element.
  EXPECT_EQ(dom.find("class=\"stale\""), std::string::npos);
  EXPECT_GE(polls_, 2) << "polls on load and then every 500 ms";

  // The upstream link goes down while the page is open.
  polls_ = 0;
  // With the count back at 0, the new page starts healthy and changes on its third poll, so the
  // checks below show a card that was repainted, not one that was first drawn as down.
  script_ = Script::kCutAfterTwoPolls;
  dom = chromium(base_ + "/overlay?token=" + kToken, "--dump-dom", 3000);
  EXPECT_GE(polls_, 4);
  EXPECT_EQ(text_of(dom, "label"), "Connection down");
  EXPECT_EQ(text_of(dom, "ping"), "--");
  EXPECT_EQ(text_of(dom, "loss"), "100%");
  EXPECT_EQ(text_of(dom, "jitter"), "0ms");
  EXPECT_EQ(text_of(dom, "verdict"), "Your internet provider or upstream link is down");
  EXPECT_NE(dom.find("--accent: #ff453a"), std::string::npos);
  // Kept for a person to look at: build/artifacts/overlay-down.png.
  const std::string artifacts = ZR_ARTIFACT_DIR;
  fs::create_directories(artifacts);
  // Reset again so the screenshot run goes through the same change from healthy to down.
  polls_ = 0;
  chromium(base_ + "/overlay?token=" + kToken, "--screenshot=" + artifacts + "/overlay-down.png",
           3000);
  EXPECT_TRUE(fs::exists(artifacts + "/overlay-down.png"));
}

// HEALTHY and DOWN are shown above; a state the page does not know (here
// the document's "UNKNOWN") falls back to the neutral label and the healthy
// colour.
TEST_F(OverlayInBrowser, LabelAndAccentForTheOtherStates) {
  if (outer_) return run_inside_namespace();
  struct Case {
    pb::NetworkStateKind state;
    const char* label;
    const char* accent;
  };
  const Case cases[] = {
      {pb::NETWORK_STATE_KIND_UNSTABLE, "Unstable", "#ff9f0a"},
      {pb::NETWORK_STATE_KIND_RECOVERING, "Recovering", "#ff9f0a"},
      {pb::NETWORK_STATE_KIND_UNSPECIFIED, "Network", "#34c759"},
  };
  script_ = Script::kNetState;
  for (const auto& c : cases) {
    // Stored before the browser starts, so each page load sees one state throughout.
    net_state_ = c.state;
    std::string dom = chromium(base_ + "/overlay?token=" + kToken, "--dump-dom", 800);
    EXPECT_EQ(text_of(dom, "label"), c.label) << c.state;
    EXPECT_NE(dom.find(std::string("--accent: ") + c.accent), std::string::npos) << c.state << dom;
    // The figures come from healthy() in each case, which shows that the state alters the label
    // and colour and leaves the numbers alone.
    EXPECT_EQ(text_of(dom, "ping"), "23ms") << c.state;
  }
}

TEST_F(OverlayInBrowser, AnswerThatIsNotJsonGreysTheCardButKeepsItsFigures) {
  if (outer_) return run_inside_namespace();
  script_ = Script::kBreaksAfterOnePoll;
  std::string dom = chromium(base_ + "/overlay?token=" + kToken, "--dump-dom", 2000);
  // The page adds the class by script, so it is written out after the id. Poll 1 painted the card
  // and the next answer failed to parse, which sets the class and leaves the text as it was.
  EXPECT_NE(dom.find("id=\"card\" class=\"stale\""), std::string::npos) << dom;
  EXPECT_EQ(text_of(dom, "label"), "Network healthy");
  EXPECT_EQ(text_of(dom, "ping"), "23ms");
}

TEST_F(OverlayInBrowser, WithoutTheTokenThePageIsRefused) {
  if (outer_) return run_inside_namespace();
  std::string dom = chromium(base_ + "/overlay", "--dump-dom", 500);
  // Searched for instead of compared whole, because the browser wraps the answer in markup of its
  // own.
  EXPECT_NE(dom.find("missing or invalid token"), std::string::npos) << dom;
  EXPECT_EQ(dom.find("id=\"card\""), std::string::npos);
}

}  // namespace
