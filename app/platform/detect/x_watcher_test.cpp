// The X11 listing and the watcher against a private Xvfb. The test plays
// the window manager: it writes _NET_CLIENT_LIST and _NET_ACTIVE_WINDOW on
// the root itself. Skips when Xvfb is not installed.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/res.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/detect/linux_realtime_watcher.h"
#include "platform/detect/x_windows.h"
#include "platform/testing/xvfb_server.h"

namespace app::detect::sys {
namespace {

namespace fs = std::filesystem;

QCoreApplication& qtApp() {
  static int argc = 1;
  static char name[] = "korvanelle_platform_detect_x_test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

// Runs the event loop until `done` holds; false after 20 s.
bool waitFor(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

// The test's own X client: windows, properties, and a stand-in window
// manager's root properties.
class Desk {
 public:
  explicit Desk(const std::string& display) {
    c_ = xcb_connect(display.c_str(), nullptr);
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
  }
  ~Desk() { xcb_disconnect(c_); }
  bool ok() const { return c_ && !xcb_connection_has_error(c_); }

  xcb_atom_t atom(const char* name) {
    auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, strlen(name), name), nullptr);
    const xcb_atom_t a = r->atom;
    free(r);
    return a;
  }
  xcb_window_t window(bool overrideRedirect = false) {
    const xcb_window_t w = xcb_generate_id(c_);
    const uint32_t values[] = {overrideRedirect ? 1u : 0u};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, root_, 0, 0, 10, 10, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_OVERRIDE_REDIRECT, values);
    return w;
  }
  void map(xcb_window_t w) { xcb_map_window(c_, w); }
  xcb_connection_t* connection() const { return c_; }
  void wmClass(xcb_window_t w, const std::string& instance, const std::string& cls) {
    const std::string both = instance + '\0' + cls + '\0';
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        both.size(), both.data());
  }
  void words(xcb_window_t w, const char* prop, xcb_atom_t type, std::vector<uint32_t> v) {
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom(prop), type, 32, v.size(), v.data());
  }
  void rootWords(const char* prop, xcb_atom_t type, std::vector<uint32_t> v) { words(root_, prop, type, v); }
  void deleteRoot(const char* prop) { xcb_delete_property(c_, root_, atom(prop)); }
  void sync() { free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

  // X clients that belong to this process.
  int clientsOfThisProcess() {
    xcb_res_client_id_spec_t pidOfAny{0, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    auto* r = xcb_res_query_client_ids_reply(c_, xcb_res_query_client_ids(c_, 1, &pidOfAny), nullptr);
    int n = 0;
    for (auto it = xcb_res_query_client_ids_ids_iterator(r); it.rem; xcb_res_client_id_value_next(&it)) {
      if (*xcb_res_client_id_value_value(it.data) == static_cast<uint32_t>(::getpid())) ++n;
    }
    free(r);
    return n;
  }

 private:
  xcb_connection_t* c_;
  xcb_window_t root_;
};

class XTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = XvfbServer::start();
    if (!server_) GTEST_SKIP() << "no Xvfb";
    desk_ = std::make_unique<Desk>(server_->display());
    ASSERT_TRUE(desk_->ok());
  }
  std::unique_ptr<XvfbServer> server_;
  std::unique_ptr<Desk> desk_;
};

TEST_F(XTest, ClientListGroupedByProcessWithTypesStatesAndActiveWindow) {
  Desk& d = *desk_;
  const xcb_window_t game = d.window(), dock = d.window(), hidden = d.window(), second = d.window(),
                     other = d.window();
  d.wmClass(game, "lab-game", "LabGame");
  d.words(dock, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM, {d.atom("_NET_WM_WINDOW_TYPE_DOCK")});
  d.words(hidden, "_NET_WM_STATE", XCB_ATOM_ATOM, {d.atom("_NET_WM_STATE_SKIP_TASKBAR")});
  d.words(game, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM, {d.atom("_NET_WM_WINDOW_TYPE_NORMAL")});
  // _NET_WM_PID may lie or be missing; the X-Resource pid is the truth.
  d.words(game, "_NET_WM_PID", XCB_ATOM_CARDINAL, {1111});
  d.words(second, "_NET_WM_PID", XCB_ATOM_CARDINAL, {2222});
  d.rootWords("_NET_CLIENT_LIST", XCB_ATOM_WINDOW, {dock, hidden, game, second, other});
  d.rootWords("_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW, {second});
  d.sync();

  auto x = XWindows::connect(server_->display());
  ASSERT_TRUE(x);
  const int32_t self = ::getpid();
  auto listing = x->list([](int32_t) { return true; });
  ASSERT_EQ(listing.apps.size(), 1u);
  EXPECT_EQ(listing.apps[0].pid, self);
  EXPECT_EQ(listing.apps[0].window, game);
  EXPECT_EQ(listing.apps[0].hints.wmClass, "LabGame");
  EXPECT_TRUE(listing.apps[0].hinted);
  EXPECT_EQ(listing.activePid, self);

  // Without X-Resource: _NET_WM_PID, and windows without one are left out.
  x->setUseXRes(false);
  listing = x->list([](int32_t pid) { return pid == 1111; });
  ASSERT_EQ(listing.apps.size(), 2u);
  EXPECT_EQ(listing.apps[0].pid, 1111);
  EXPECT_EQ(listing.apps[1].pid, 2222);
  EXPECT_TRUE(listing.apps[0].hinted);
  EXPECT_FALSE(listing.apps[1].hinted);
  EXPECT_TRUE(listing.apps[1].hints.wmClass.empty());
  EXPECT_EQ(listing.activePid, 2222);
}

TEST_F(XTest, WithoutWindowManagerTheMappedTopLevelWindows) {
  Desk& d = *desk_;
  const xcb_window_t shown = d.window(), unmapped = d.window(), popup = d.window(true);
  d.wmClass(shown, "lab-game", "LabGame");
  d.map(shown);
  d.map(popup);
  d.sync();
  auto x = XWindows::connect(server_->display());
  ASSERT_TRUE(x);
  auto listing = x->list([](int32_t) { return true; });
  ASSERT_EQ(listing.apps.size(), 1u);
  EXPECT_EQ(listing.apps[0].window, shown);
  EXPECT_FALSE(listing.activePid);
  (void)unmapped;
}

// Reads what the watching connection was sent until `done` holds; the
// change reaches it a moment after the test's own client is answered.
bool listedSoon(XWindows& x, const std::function<bool(const WindowListing&)>& done,
                const std::function<bool(int32_t)>& needsHints = [](int32_t) { return true; }) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done(x.list(needsHints))) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    pollfd p{x.fd(), POLLIN, 0};
    ::poll(&p, 1, 20);
    x.takeChanges(false);
  }
  return true;
}

// Waits until the server sent the watching connection something, and reads it.
void readWhatCame(XWindows& x) {
  pollfd p{x.fd(), POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 10000), 1);
  x.takeChanges(false);
}

// Once the root is watched, a listing while nothing changed asks the server
// nothing, and every change that alters the listing is in the next one.
TEST_F(XTest, KeptListingAsksNothingUntilAChangeThatAltersIt) {
  Desk& d = *desk_;
  const xcb_window_t game = d.window(), chat = d.window();
  d.wmClass(game, "lab-game", "LabGame");
  d.wmClass(chat, "lab-chat", "LabChat");
  d.words(chat, "_NET_WM_PID", XCB_ATOM_CARDINAL, {3333});
  d.words(game, "_NET_WM_PID", XCB_ATOM_CARDINAL, {4444});
  d.rootWords("_NET_CLIENT_LIST", XCB_ATOM_WINDOW, {game});
  d.rootWords("_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW, {game});
  d.sync();

  auto x = XWindows::connect(server_->display());
  ASSERT_TRUE(x);
  x->setUseXRes(false);  // pids from _NET_WM_PID, which the test can change
  x->watchRoot();
  auto first = x->list([](int32_t) { return true; });
  ASSERT_EQ(first.apps.size(), 1u);
  EXPECT_EQ(first.apps[0].hints.wmClass, "LabGame");
  const uint64_t asked = x->roundTrips();
  EXPECT_GT(asked, 0u);
  auto again = x->list([](int32_t) { return true; });
  EXPECT_EQ(x->roundTrips(), asked);
  ASSERT_EQ(again.apps.size(), 1u);
  EXPECT_EQ(again.apps[0].hints.wmClass, "LabGame");  // kept hints, given again
  EXPECT_TRUE(again.apps[0].hinted);
  EXPECT_EQ(again.activePid, 4444);
  // Hints only for whom they are asked, as before.
  auto unasked = x->list([](int32_t) { return false; });
  EXPECT_FALSE(unasked.apps[0].hinted);
  EXPECT_TRUE(unasked.apps[0].hints.wmClass.empty());

  // A property nothing reads: no question to the server.
  d.words(game, "WM_NAME", XCB_ATOM_STRING, {0x41414141});
  d.sync();
  readWhatCame(*x);
  x->list([](int32_t) { return true; });
  EXPECT_EQ(x->roundTrips(), asked);

  struct Step {
    const char* what;
    std::function<void()> change;
    std::function<bool(const WindowListing&)> seen;
  };
  const auto pids = [](const WindowListing& l) {
    std::vector<int32_t> out;
    for (const auto& a : l.apps) out.push_back(a.pid);
    return out;
  };
  const Step steps[] = {
      {"a window joins the client list",
       [&] { d.rootWords("_NET_CLIENT_LIST", XCB_ATOM_WINDOW, {game, chat}); },
       [&](const WindowListing& l) { return pids(l) == std::vector<int32_t>{4444, 3333}; }},
      {"the active window changes",
       [&] { d.rootWords("_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW, {chat}); },
       [](const WindowListing& l) { return l.activePid == 3333; }},
      {"a window asks to stay off the taskbar",
       [&] { d.words(chat, "_NET_WM_STATE", XCB_ATOM_ATOM, {d.atom("_NET_WM_STATE_SKIP_TASKBAR")}); },
       [&](const WindowListing& l) { return pids(l) == std::vector<int32_t>{4444}; }},
      {"and back on it", [&] { d.words(chat, "_NET_WM_STATE", XCB_ATOM_ATOM, {}); },
       [&](const WindowListing& l) { return pids(l) == std::vector<int32_t>{4444, 3333}; }},
      {"a window becomes a dock",
       [&] { d.words(game, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM, {d.atom("_NET_WM_WINDOW_TYPE_DOCK")}); },
       [&](const WindowListing& l) { return pids(l) == std::vector<int32_t>{3333}; }},
      {"and normal again",
       [&] { d.words(game, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM, {d.atom("_NET_WM_WINDOW_TYPE_NORMAL")}); },
       [&](const WindowListing& l) { return pids(l) == std::vector<int32_t>{4444, 3333}; }},
      {"a window's pid changes", [&] { d.words(chat, "_NET_WM_PID", XCB_ATOM_CARDINAL, {5555}); },
       [&](const WindowListing& l) {
         return pids(l) == std::vector<int32_t>{4444, 5555} && l.activePid == 5555;
       }},
      {"a window's class changes", [&] { d.wmClass(game, "lab-game", "LabGameTwo"); },
       [](const WindowListing& l) { return l.apps[0].hints.wmClass == "LabGameTwo"; }},
      {"the active window is not listed", [&] {
         const xcb_window_t panel = d.window();
         d.words(panel, "_NET_WM_PID", XCB_ATOM_CARDINAL, {6666});
         d.rootWords("_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW, {panel});
       },
       [](const WindowListing& l) { return l.activePid == 6666; }},
      {"a window leaves the client list",
       [&] { d.rootWords("_NET_CLIENT_LIST", XCB_ATOM_WINDOW, {chat}); },
       [&](const WindowListing& l) { return pids(l) == std::vector<int32_t>{5555}; }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    d.sync();
    EXPECT_TRUE(listedSoon(*x, step.seen));
    const uint64_t after = x->roundTrips();
    x->list([](int32_t) { return true; });
    EXPECT_EQ(x->roundTrips(), after) << "asked again with nothing changed";
  }
}

// Without a window manager the root's children make the listing: mapping
// and unmapping one is in the next listing, and nothing else is asked.
TEST_F(XTest, KeptListingWithoutWindowManagerFollowsTheRootsChildren) {
  Desk& d = *desk_;
  const xcb_window_t shown = d.window(), later = d.window();
  d.wmClass(shown, "lab-game", "LabGame");
  d.map(shown);
  d.sync();
  auto x = XWindows::connect(server_->display());
  ASSERT_TRUE(x);
  x->setUseXRes(false);
  d.words(shown, "_NET_WM_PID", XCB_ATOM_CARDINAL, {7777});
  d.words(later, "_NET_WM_PID", XCB_ATOM_CARDINAL, {8888});
  d.sync();
  x->watchRoot();
  ASSERT_EQ(x->list([](int32_t) { return false; }).apps.size(), 1u);
  const uint64_t asked = x->roundTrips();
  x->list([](int32_t) { return false; });
  EXPECT_EQ(x->roundTrips(), asked);

  d.map(later);
  d.sync();
  EXPECT_TRUE(listedSoon(*x, [](const WindowListing& l) { return l.apps.size() == 2; }));
  xcb_unmap_window(desk_->connection(), shown);
  d.sync();
  EXPECT_TRUE(listedSoon(*x, [](const WindowListing& l) {
    return l.apps.size() == 1 && l.apps[0].pid == 8888;
  }));
  // A window manager arrives: its client list is the listing from then on.
  d.rootWords("_NET_CLIENT_LIST", XCB_ATOM_WINDOW, {shown});
  d.sync();
  EXPECT_TRUE(listedSoon(*x, [](const WindowListing& l) {
    return l.apps.size() == 1 && l.apps[0].pid == 7777;
  }));
}

// A desktop entry for the test's own window, in private XDG folders.
struct LabEntry {
  fs::path dir = fs::temp_directory_path() / ("detect-xdg-" + std::to_string(::getpid()));
  LabEntry() {
    fs::create_directories(dir / "home/applications");
    fs::create_directories(dir / "system");
    std::ofstream(dir / "home/applications/lab-game.desktop")
        << "[Desktop Entry]\nName=Lab Arena\nStartupWMClass=LabGame\nCategories=Game;\n";
    ::setenv("XDG_DATA_HOME", (dir / "home").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (dir / "system").c_str(), 1);
  }
  ~LabEntry() { fs::remove_all(dir); }
};

struct Seen {
  std::vector<std::string> events;
  bool offMainThread = false;
  std::vector<std::chrono::steady_clock::time_point> polls;

  void attach(platform::LinuxRealtimeWatcher& w) {
    w.onDetection = [this](const std::optional<RealtimeDetection>& d) {
      note();
      events.push_back(d ? "detection " + d->label + " " + d->bundleID + " " + d->transportSummary
                         : "detection none");
    };
    w.onTarget = [this](const std::string& l, const std::string& h, uint32_t p) {
      note();
      events.push_back("target " + l + " " + h + " " + std::to_string(p));
    };
  }
  void note() {
    if (QThread::currentThread() != qtApp().thread()) offMainThread = true;
  }
  bool has(const std::string& e) const { return std::find(events.begin(), events.end(), e) != events.end(); }
};

TEST_F(XTest, WatcherReportsOnTheMainThreadAndPollsOnRootChanges) {
  qtApp();
  LabEntry entry;
  Desk& d = *desk_;
  const xcb_window_t game = d.window();
  d.wmClass(game, "lab-game", "LabGame");
  d.rootWords("_NET_CLIENT_LIST", XCB_ATOM_WINDOW, {game});
  d.rootWords("_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW, {game});
  d.sync();

  Seen seen;
  platform::DetectOptions options;
  options.display = server_->display();
  options.interval = std::chrono::hours(1);  // only start() and root changes poll
  options.onPoll = [&](const platform::DetectPollTrace&) {
    seen.note();
    seen.polls.push_back(std::chrono::steady_clock::now());
  };
  platform::LinuxRealtimeWatcher watcher(options);
  seen.attach(watcher);

  watcher.start();
  EXPECT_EQ(seen.events, (std::vector<std::string>{"detection none"}));  // at once
  const std::string frontmost = "detection Lab Arena LabGame Waiting for live network traffic";
  // A poll's trace is queued after what the poll reported: wait for both.
  ASSERT_TRUE(waitFor([&] { return seen.has(frontmost) && !seen.polls.empty(); }));
  EXPECT_EQ(seen.polls.size(), 1u);

  // The game leaves the front: one root change, one poll, and the game
  // without traffic is no candidate any more.
  d.rootWords("_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW, {0});
  d.sync();
  ASSERT_TRUE(waitFor([&] { return seen.has("target   0") && seen.polls.size() >= 2; }));
  EXPECT_EQ(seen.events.back(), "target   0");
  EXPECT_EQ(seen.events[seen.events.size() - 2], "detection none");
  EXPECT_EQ(seen.polls.size(), 2u);

  // A second start keeps the one X connection (and with it the one event
  // selection): this process has the test's client and the watcher's.
  ASSERT_EQ(d.clientsOfThisProcess(), 2);
  watcher.start();
  ASSERT_TRUE(waitFor([&] { return seen.polls.size() == 3; }));
  EXPECT_EQ(d.clientsOfThisProcess(), 2);
  d.rootWords("_NET_CLIENT_LIST", XCB_ATOM_WINDOW, {game});
  d.sync();
  ASSERT_TRUE(waitFor([&] { return seen.polls.size() == 4; }));
  EXPECT_FALSE(seen.offMainThread);
}

// A second start() restarts the one timer: polls keep the timer's pace.
TEST_F(XTest, SecondStartDoesNotDoubleTheTimer) {
  qtApp();
  LabEntry entry;
  // A game listed: the timer never rests.
  Desk& d = *desk_;
  const xcb_window_t game = d.window();
  d.wmClass(game, "lab-game", "LabGame");
  d.rootWords("_NET_CLIENT_LIST", XCB_ATOM_WINDOW, {game});
  d.sync();
  Seen seen;
  platform::DetectOptions options;
  options.display = server_->display();
  options.interval = std::chrono::milliseconds(100);
  options.onPoll = [&](const platform::DetectPollTrace&) {
    seen.polls.push_back(std::chrono::steady_clock::now());
  };
  platform::LinuxRealtimeWatcher watcher(options);
  watcher.start();
  ASSERT_TRUE(waitFor([&] { return seen.polls.size() >= 1; }));
  watcher.start();
  ASSERT_TRUE(waitFor([&] { return seen.polls.size() >= 2; }));
  const auto from = seen.polls[1];
  ASSERT_TRUE(waitFor([&] { return seen.polls.size() >= 17; }));
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(seen.polls[16] - from);
  // A doubled timer would have 15 ticks in about 750 ms. A slow machine
  // only stretches the time, never adds ticks.
  EXPECT_LE(15, elapsed.count() / 100 + 2) << elapsed.count() << " ms";
}

// With no game or call application listed, polling finds nothing the X
// server would not announce first: the timer rests, and a change of the
// listing brings a poll, whether the server counts it as a root change or
// only marks the listing stale.
TEST_F(XTest, WatcherRestsWithoutRealtimeAppsAndWakesOnAListingChange) {
  qtApp();
  LabEntry entry;
  Desk& d = *desk_;
  const xcb_window_t notes = d.window();
  d.wmClass(notes, "lab-notes", "LabNotes");
  d.rootWords("_NET_CLIENT_LIST", XCB_ATOM_WINDOW, {notes});
  d.sync();

  std::vector<platform::DetectPollTrace> traces;
  platform::DetectOptions options;
  options.display = server_->display();
  options.interval = std::chrono::milliseconds(50);
  options.onPoll = [&](const platform::DetectPollTrace& t) { traces.push_back(t); };
  platform::LinuxRealtimeWatcher watcher(options);
  watcher.start();
  ASSERT_TRUE(waitFor([&] { return traces.size() == 1; }));
  EXPECT_EQ(traces[0].applications, 1u);
  EXPECT_TRUE(traces[0].idle);
  // Ten of the timer's periods: a timer still running would have polled.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while (std::chrono::steady_clock::now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(traces.size(), 1u);

  // Kept off the taskbar: only marks the listing stale; the next poll at
  // the timer's pace no longer lists it, and the timer rests again.
  d.words(notes, "_NET_WM_STATE", XCB_ATOM_ATOM, {d.atom("_NET_WM_STATE_SKIP_TASKBAR")});
  d.sync();
  ASSERT_TRUE(waitFor([&] { return traces.size() >= 2; }));
  EXPECT_EQ(traces[1].applications, 0u);
  EXPECT_TRUE(traces[1].idle);

  // A root change polls at once, as ever.
  d.words(notes, "_NET_WM_STATE", XCB_ATOM_ATOM, {});
  d.rootWords("_NET_CLIENT_LIST", XCB_ATOM_WINDOW, {notes});
  d.sync();
  ASSERT_TRUE(waitFor([&] { return !traces.empty() && traces.back().applications == 1; }));
  EXPECT_TRUE(traces.back().idle);
}

}  // namespace
}  // namespace app::detect::sys
