#include "platform/detect/app_directory.h"

#include <unordered_set>

namespace app::detect::sys {

AppDirectory::AppDirectory(std::string procRoot, DesktopIndex desktop)
    : procRoot_(std::move(procRoot)), desktop_(std::move(desktop)) {}

std::vector<RunningApp> AppDirectory::resolve(const std::vector<AppWindow>& windows,
                                              ProcPoll& proc) {
  std::vector<RunningApp> apps;
  std::unordered_set<int32_t> listed;
  bool refreshed = false;
  settled_ = true;
  for (const AppWindow& w : windows) {
    listed.insert(w.pid);
    const auto stat = proc.stat(w.pid);
    if (!stat) continue;  // ended: /proc/<pid> is gone
    if (auto it = known_.find(w.pid); it != known_.end()) {
      if (it->second.startTime == stat->startTime) {
        apps.push_back(it->second.app);
        continue;
      }
      known_.erase(it);  // the pid now names another process
    }
    if (!refreshed) {
      desktop_.refresh();
      refreshed = true;
    }
    auto app = describeApp(w.pid, gatherEvidence(procRoot_, w.pid, w.hints), desktop_);
    // Asked about again next poll.
    if (!app || !w.hinted) settled_ = false;
    if (!app) continue;
    // Hints are fetched only for unknown pids; a record made without them
    // (the pid was reused since the last poll) is not kept.
    if (w.hinted) known_[w.pid] = Known{stat->startTime, *app};
    apps.push_back(std::move(*app));
  }
  for (auto it = known_.begin(); it != known_.end();) {
    it = listed.count(it->first) ? std::next(it) : known_.erase(it);
  }
  return apps;
}

}  // namespace app::detect::sys
