// The realtime-application watcher on Linux: X11 for the applications and
// the frontmost one, /proc for their processes and sockets, desktop entries
// for names and categories. Polls every 0.75 s and whenever the window
// manager's client list or active window changes; while no listed
// application is a game or call application (and no target is held), the
// 0.75 s polls rest until the X server reports a change of the listing.
//
// The polls run on a thread of their own, so a slow /proc never holds up
// the interface; the two slots, and the trace, are called on the thread
// that created the watcher (the main thread), in the order the polls
// decided them. start() reports "nothing detected" at once, before the
// first poll; a second start() restarts the one timer and keeps the one X
// connection and event selection.
#pragma once

#include <QObject>
#include <QThread>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/live/realtime_watcher.h"

namespace app::platform {

// What one poll saw and decided, for traces and tests.
struct DetectPollTrace {
  uint64_t number = 0;
  size_t applications = 0;  // windowed applications with an identity
  std::string active;       // "label|host:port" of the confirmed endpoint, or empty
  std::string pending;      // the same for an endpoint waiting for its second win
  int misses = 0;           // polls without the confirmed endpoint
  std::chrono::microseconds cpu{0};  // the poll's own CPU time
  // Nothing another poll of the same applications could find: the timer
  // rests until the server reports a change of the listing.
  bool idle = false;
};

struct DetectOptions {
  std::chrono::milliseconds interval{750};
  std::string display;  // empty: $DISPLAY
  std::string procRoot = "/proc";
  std::string ownId = "korvanelle";  // the application never detects itself
  bool useXRes = true;  // test seam: false reads _NET_WM_PID only
  std::function<void(const DetectPollTrace&)> onPoll;  // called after every poll
};

namespace detail {
class DetectWorker;
}

class LinuxRealtimeWatcher final : public QObject, public live::RealtimeAppWatcher {
 public:
  explicit LinuxRealtimeWatcher(DetectOptions options = {}, QObject* parent = nullptr);
  ~LinuxRealtimeWatcher() override;

  void start() override;

 private:
  friend class detail::DetectWorker;
  void deliverTarget(const std::string& label, const std::string& host, uint32_t port);
  void deliverDetection(const std::optional<RealtimeDetection>& detection);
  void deliverTrace(const DetectPollTrace& trace);

  std::function<void(const DetectPollTrace&)> onPoll_;
  QThread thread_;
  detail::DetectWorker* worker_;
};

// The watcher the application's start-up hands to EngineClient.
std::unique_ptr<live::RealtimeAppWatcher> makeLinuxRealtimeWatcher(DetectOptions options = {});

}  // namespace app::platform
