// What one poll of the watcher asks of the system. The Linux layer answers
// from X11 and /proc; tests answer from tables.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/detect/endpoint.h"

namespace app::detect {

// One running application with an ordinary window, as the system lists it.
struct RunningApp {
  int32_t pid = 0;
  // The stand-in for a bundle identifier: stable across runs, case kept
  // (a Flatpak id, "snap.NAME", "steam:APPID", a desktop-entry id, a window
  // class, an executable name). Never a pid or a window title.
  std::string id;
  // What the system calls it (desktop entry name, window class, command
  // name); may be empty.
  std::string label;
  // The desktop entry's categories include Game.
  bool desktopSaysGame = false;
  // Where it is installed (its executable, a runtime's program file); the
  // game install markers are looked for in these.
  std::vector<std::string> paths;
};

// One poll's view of the system. Asked in this order: applications, the
// frontmost pid, then the process tree and endpoints of each candidate. An
// implementation may read lazily and cache within the poll.
class PlatformSnapshot {
 public:
  virtual ~PlatformSnapshot() = default;

  // Running applications with ordinary windows, in the system's order;
  // terminated ones are left out.
  virtual std::vector<RunningApp> applications() = 0;
  virtual std::optional<int32_t> frontmostPid() = 0;
  // Direct children; empty on any failure.
  virtual std::vector<int32_t> childPids(int32_t pid) = 0;
  // Remote ends of the process's UDP sockets and established TCP
  // connections, in descriptor order; empty on any failure.
  virtual std::vector<Endpoint> remoteEndpoints(int32_t pid) = 0;
};

}  // namespace app::detect
