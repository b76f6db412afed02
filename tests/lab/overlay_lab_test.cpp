// The overlay page of the running service in a real browser: zr-daemon
// probes the lab's hosts with the stream endpoint on, headless Chromium
// keeps /overlay open, and the test reads the card back through the DOM
// (DevTools protocol over a pipe) while the lab's upstream link is cut.
// Screenshots go to build/artifacts/.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "korvanelle/v1/korvanelle.pb.h"
#include "lab.h"
#include "store/config.h"
#include "store/store.h"
#include "util/support_dir.h"
#include "wait_until.h"

// One fixture run seeds a store with streaming on, spawns the service and waits for its log line
// before a browser opens the overlay URL. The order matters: the service has to be listening
// before the page is requested. Every look at the page is one blocking command over a pair of
// pipes, and the card comes back as a JSON string that is polled until it shows the awaited state.
// The test moves from a healthy card to a cut link and then to a request without the token. Both
// child processes are ended through the same helper, the browser by its destructor and the service
// in TearDown.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The service gets this value through its environment and the page through its URL, so both have
// to use this one constant.
const std::string kToken = "0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a6978";
// The port also appears in the log line that SetUp waits for; change the two together.
const std::string kBase = "http://127.0.0.1:8787";

// A file that cannot be opened reads as an empty string, so polling a log that does not exist yet
// simply finds nothing.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Each character adds six bits and a byte leaves as soon as eight are there. For "TWFu", T (19)
// and W (22) make 19 * 64 + 22 = 1238 in 12 bits; shifting out the 4 left over gives 77, the
// letter M.
std::string base64_decode(const std::string& in) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  int bits = 0, acc = 0;
  for (char c : in) {
    int v = value(c);
    // Padding and line breaks carry no bits. Leftover bits short of a byte are dropped at the end,
    // so "TQ==" gives the single byte M.
    if (v < 0) continue;
    acc = (acc << 6) | v;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

// Spawns `argv` with `env` added to this process's environment, standard
// error into `err_path` (when given) and `fds` mapped as (child fd, our fd).
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& err_path, const std::vector<std::pair<int, int>>& fds = {}) {
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) env_strings.emplace_back(*e);
  env_strings.insert(env_strings.end(), env.begin(), env.end());
  // Pointers are taken only once env_strings has its final size: a later insertion could move the
  // strings and leave envp dangling.
  std::vector<char*> envp, args;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_copy = argv;
  for (auto& s : argv_copy) args.push_back(s.data());
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!err_path.empty()) {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  // dup2 leaves the child's copy without close-on-exec, so descriptors opened with O_CLOEXEC still
  // reach the new program under their mapped numbers. The pairs run in order, so a source must not
  // be the child number of an earlier pair.
  for (auto [child_fd, our_fd] : fds) posix_spawn_file_actions_adddup2(&actions, our_fd, child_fd);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so argv[0] has to be a path. Failure comes back as -1, which
  // stop() accepts.
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Asks with SIGTERM, polls for 50 * 100 ms = 5 s, then kills. Either way the child is reaped, so
// no zombie is left.
void stop(pid_t pid) {
  // Not only a shortcut: kill() with 0 signals our own process group, and with -1 every process we
  // may signal.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 50; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(100ms);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// Headless Chromium driven through the DevTools protocol on a pipe
// (--remote-debugging-pipe: commands on its descriptor 3, answers and events
// on 4, each message ending in a NUL byte), attached to the one page it
// opens.
class Browser {
 public:
  // Any failure returns early and leaves session_ empty, so callers must check ready() before
  // using the page.
  Browser(const std::string& url, const fs::path& profile) {
    int to_browser[2], from_browser[2];
    if (::pipe2(to_browser, O_CLOEXEC) != 0 || ::pipe2(from_browser, O_CLOEXEC) != 0) return;
    pid_ = spawn({"/usr/bin/chromium", "--headless", "--no-sandbox", "--disable-gpu",
                  "--no-first-run", "--disable-background-networking",
                  "--disable-component-update", "--disable-sync", "--disable-dev-shm-usage",
                  "--hide-scrollbars", "--window-size=260,150",
                  "--user-data-dir=" + profile.string(), "--remote-debugging-pipe", url},
                 {}, (profile.parent_path() / "chromium.log").string(),
                 {{3, to_browser[0]}, {4, from_browser[1]}});
    ::close(to_browser[0]);
    ::close(from_browser[1]);
    // The child's ends are closed on our side by now; otherwise our own copy of the write end
    // would keep read() from seeing end of file after the browser exits.
    out_ = to_browser[1];
    in_ = from_browser[0];
    if (pid_ < 0) return;
    // The page the command line opened.
    for (auto deadline = Clock::now() + 30s; Clock::now() < deadline && session_.empty();) {
      // Sent without a session, so it addresses the browser itself. The page may not be listed
      // yet, hence the retry every 200 ms for up to 30 s.
      auto targets = call("Target.getTargets", Json::object());
      if (!targets) return;
      for (const auto& t : (*targets)["targetInfos"]) {
        if (t["type"] == "page") {
          // With flatten, the page's messages travel on this same pipe and are told apart by a
          // sessionId field, which is what call() adds.
          auto attached = call("Target.attachToTarget", {{"targetId", t["targetId"]}, {"flatten", true}});
          if (attached) session_ = (*attached)["sessionId"];
          break;
        }
      }
      if (session_.empty()) std::this_thread::sleep_for(200ms);
    }
    // A viewport the size of a stream scene's browser source.
    if (ready()) {
      // 260 by 150 CSS pixels at scale 2 make screenshots of 520 by 300 pixels.
      page("Emulation.setDeviceMetricsOverride",
           {{"width", 260}, {"height", 150}, {"deviceScaleFactor", 2}, {"mobile", false}});
    }
  }
  ~Browser() {
    // Commands end first, but the reading end stays open until the process is gone, so the browser
    // does not write into a pipe without a reader while it shuts down.
    if (out_ >= 0) ::close(out_);
    stop(pid_);
    if (in_ >= 0) ::close(in_);
  }

  bool ready() const { return !session_.empty(); }

  // The value of a JavaScript expression in the page.
  std::optional<Json> evaluate(const std::string& expression) {
    auto r = call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}}, session_);
    if (!r || !r->contains("result")) return std::nullopt;
    return (*r)["result"].value("value", Json());
  }

  std::optional<Json> page(const std::string& method, Json params) {
    return call(method, std::move(params), session_);
  }

 private:
  // Sends one command and blocks until its own answer arrives, so at most one is being waited for.
  // Events, and late answers to a command that timed out, carry no id or an older one and are
  // discarded. Failed writes, closed pipes and protocol errors all give nullopt.
  std::optional<Json> call(const std::string& method, Json params, const std::string& session = "") {
    Json msg = {{"id", ++next_id_}, {"method", method}, {"params", std::move(params)}};
    if (!session.empty()) msg["sessionId"] = session;
    std::string bytes = msg.dump();
    // dump() escapes control characters, so a NUL can only be the end of the message.
    bytes.push_back('\0');
    for (size_t off = 0; off < bytes.size();) {
      ssize_t n = ::write(out_, bytes.data() + off, bytes.size() - off);
      if (n <= 0) return std::nullopt;
      off += static_cast<size_t>(n);
    }
    for (;;) {
      size_t nul;
      while ((nul = buffer_.find('\0')) == std::string::npos) {
        pollfd pfd{in_, POLLIN, 0};
        // The 30 s apply to each wait for more bytes, not to the whole command.
        if (::poll(&pfd, 1, 30000) <= 0) return std::nullopt;  // a browser that hangs
        char chunk[65536];
        ssize_t n = ::read(in_, chunk, sizeof chunk);
        if (n <= 0) return std::nullopt;
        buffer_.append(chunk, static_cast<size_t>(n));
      }
      Json reply = Json::parse(buffer_.substr(0, nul), nullptr, false);
      // Only the message just parsed is removed; bytes after its NUL belong to the next one and
      // stay for the next pass or the next call.
      buffer_.erase(0, nul + 1);
      if (reply.is_object() && reply.value("id", -1) == next_id_) {
        if (reply.contains("error")) return std::nullopt;
        return reply["result"];
      }
    }
  }

  pid_t pid_ = -1;
  int out_ = -1, in_ = -1;
  int next_id_ = 0;
  std::string buffer_;
  // Empty until a page is attached; ready() relies on that.
  std::string session_;
};

// What the card shows.
struct Card {
  // Texts exactly as displayed, units included, such as "12ms" or "0%"; accent is the custom
  // property set inline on the root element.
  std::string label, ping, loss, jitter, verdict, accent;
  bool stale = false;
};

// One expression reads all the fields, so they come from the same moment and cannot mix two
// updates of the card. If an element is missing the script throws, and read_card() reports no
// card.
constexpr const char* kReadCard = R"JS(JSON.stringify({
  label: document.getElementById("label").textContent,
  ping: document.getElementById("ping").textContent,
  loss: document.getElementById("loss").textContent,
  jitter: document.getElementById("jitter").textContent,
  verdict: document.getElementById("verdict").textContent,
  accent: document.documentElement.style.getPropertyValue("--accent"),
  stale: document.getElementById("card").classList.contains("stale")}))JS";

class OverlayLab : public lab::LabTest {
 protected:
  void SetUp() override {
    lab::LabTest::SetUp();
    if (IsSkipped()) return;
    if (::access("/usr/bin/chromium", X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
    home_ = std::getenv("HOME");
    support_ = zr::util::support_dir();
    // Written before the service is spawned, and the store handle is local to the function, so it
    // is gone by the time the service opens the database.
    seed_stream_enabled();
    log_ = home_ / "daemon.log";
    daemon_ = spawn({ZR_DAEMON_PATH}, {"ZR_STREAM_TOKEN=" + kToken}, log_.string());
    ASSERT_GT(daemon_, 0);
    ASSERT_TRUE(wait_for_log("[zr-daemon] protected http api on 127.0.0.1:8787")) << read_file(log_);
  }
  void TearDown() override {
    // After a skipped SetUp daemon_ is still -1 and this does nothing. The service ends before the
    // lab under it is torn down.
    stop(daemon_);
    lab::LabTest::TearDown();
  }

  void seed_stream_enabled() {
    fs::create_directories(support_);
    korvanelle::v1::Config config;
    config.set_schema_version(1);
    config.mutable_stream()->set_enabled(true);
    auto opened = zr::store::Store::open((support_ / "zr.sqlite").string());
    ASSERT_TRUE(opened.ok()) << opened.error().text();
    ASSERT_TRUE(zr::store::save_config_sync(*opened, config).ok());
  }

  bool wait_for_log(const std::string& needle) {
    return testwait::until([&] { return read_file(log_).find(needle) != std::string::npos; },
                           testwait::kGenerous, 100ms);
  }

  static std::optional<Card> read_card(Browser& b) {
    auto v = b.evaluate(kReadCard);
    // The page returns a string holding JSON, so it is parsed a second time here; anything else
    // counts as no reading, and the caller tries again.
    if (!v || !v->is_string()) return std::nullopt;
    Json j = Json::parse(v->get<std::string>(), nullptr, false);
    if (!j.is_object()) return std::nullopt;
    return Card{j["label"], j["ping"], j["loss"], j["jitter"], j["verdict"], j["accent"], j["stale"]};
  }

  // Polls the card until `pred` holds; the last card read either way.
  static Card wait_card(Browser& b, const std::function<bool(const Card&)>& pred,
                        std::chrono::milliseconds limit) {
    // On a timeout the caller still gets the last card, so its expectations can print what was on
    // screen. If none was ever read, all the fields are empty.
    Card last;
    testwait::until(
        [&] {
          auto c = read_card(b);
          if (c) last = *c;
          return c && pred(last);
        },
        limit, 250ms);
    return last;
  }

  static void screenshot(Browser& b, const std::string& name) {
    auto shot = b.page("Page.captureScreenshot", {{"format", "png"}});
    ASSERT_TRUE(shot.has_value());
    fs::create_directories(ZR_ARTIFACT_DIR);
    // The stream is a temporary, closed at the end of this statement, so the size checked below is
    // that of the complete file.
    std::ofstream(fs::path(ZR_ARTIFACT_DIR) / name, std::ios::binary)
        << base64_decode((*shot)["data"].get<std::string>());
    EXPECT_GT(fs::file_size(fs::path(ZR_ARTIFACT_DIR) / name), 1000u);
  }

  fs::path home_, support_, log_;
  pid_t daemon_ = -1;
};

std::string describe(const Card& c) {
  return c.label + " | ping " + c.ping + " | loss " + c.loss + " | jitter " + c.jitter + " | " +
         c.verdict + " | accent " + c.accent + (c.stale ? " | stale" : "");
}

TEST_F(OverlayLab, CardFollowsTheServiceWhenTheUpstreamLinkIsCut) {
  Browser browser(kBase + "/overlay?token=" + kToken, home_ / "profile");
  ASSERT_TRUE(browser.ready()) << read_file(home_ / "chromium.log");

  // regex_match needs the whole text to fit: "12ms" passes, while "--" and "1.5ms" do not.
  const std::regex ms(R"(\d+ms)"), pct(R"(\d+%)");
  // Waits for the ping as well as the label, so a card with the right label but no measurement yet
  // is not accepted.
  Card healthy = wait_card(
      browser,
      [&](const Card& c) { return c.label == "Network healthy" && std::regex_match(c.ping, ms); },
      testwait::kGenerous);
  EXPECT_EQ(healthy.label, "Network healthy") << describe(healthy);
  EXPECT_TRUE(std::regex_match(healthy.ping, ms)) << describe(healthy);
  EXPECT_TRUE(std::regex_match(healthy.jitter, ms)) << describe(healthy);
  EXPECT_EQ(healthy.loss, "0%") << describe(healthy);
  EXPECT_EQ(healthy.accent, "#34c759");
  EXPECT_FALSE(healthy.stale);
  std::printf("healthy card: %s\n", describe(healthy).c_str());
  screenshot(browser, "overlay-lab-healthy.png");

  ASSERT_EQ(lab::verb("cut"), 0);
  Card down = wait_card(
      browser, [](const Card& c) { return c.label == "Connection down"; }, 2 * testwait::kGenerous);
  EXPECT_EQ(down.label, "Connection down") << describe(down);
  EXPECT_EQ(down.accent, "#ff453a") << describe(down);
  EXPECT_EQ(down.ping, "--") << describe(down);
  EXPECT_TRUE(std::regex_match(down.loss, pct)) << describe(down);
  // The pattern above also accepts "0%", so this is what proves that loss was counted.
  EXPECT_NE(down.loss, "0%") << describe(down);
  EXPECT_FALSE(down.verdict.empty()) << describe(down);
  // The page reaches the service over loopback, which the cut does not touch, so the card must
  // show the outage as current data.
  EXPECT_FALSE(down.stale);
  std::printf("after the cut: %s\n", describe(down).c_str());
  screenshot(browser, "overlay-lab-down.png");

  // The same page without the token is refused.
  ASSERT_TRUE(browser.page("Page.navigate", {{"url", kBase + "/overlay"}}).has_value());
  Json text;
  // Right after the navigation an expression may still run in the old document or before a body
  // exists, hence the polling and the guard in the script.
  testwait::until(
      [&] {
        auto v = browser.evaluate("document.body ? document.body.innerText : ''");
        if (v) text = *v;
        return v && *v == "missing or invalid token";
      },
      testwait::kGenerous, 100ms);
  EXPECT_EQ(text, "missing or invalid token");
  auto id = browser.evaluate("document.getElementById('card') === null");
  // A failed command gives no value and fails here, rather than passing as an absent card.
  EXPECT_TRUE(id && *id == true);
}

}  // namespace
