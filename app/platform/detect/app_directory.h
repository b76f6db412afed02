// Turns the windowed processes of one poll into application records,
// remembering each process's record for as long as it runs (a pid names the
// same process while its start time stays the same). A process whose
// identity could not be settled is asked about again next poll.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/detect/snapshot.h"
#include "platform/detect/desktop_entries.h"
#include "platform/detect/proc_poll.h"
#include "platform/detect/x_windows.h"

namespace app::detect::sys {

class AppDirectory {
 public:
  AppDirectory(std::string procRoot, DesktopIndex desktop);

  // Whether the window hints of `pid` are wanted (its record is not known).
  bool needsHints(int32_t pid) const { return known_.count(pid) == 0; }

  // The records for the listed windows, in their order. Processes that
  // have ended, or that nothing stable identifies, are left out.
  std::vector<RunningApp> resolve(const std::vector<AppWindow>& windows, ProcPoll& proc);

  // Every running process of the last resolve() has a kept record: the same
  // windows would give the same records again.
  bool settled() const { return settled_; }

 private:
  struct Known {
    uint64_t startTime;
    RunningApp app;
  };
  std::string procRoot_;
  DesktopIndex desktop_;
  std::unordered_map<int32_t, Known> known_;
  bool settled_ = false;
};

// One poll's answers for the watcher.
class LinuxSnapshot final : public PlatformSnapshot {
 public:
  LinuxSnapshot(std::vector<RunningApp> apps, std::optional<int32_t> frontmost, ProcPoll& proc)
      : apps_(std::move(apps)), frontmost_(frontmost), proc_(proc) {}

  std::vector<RunningApp> applications() override { return apps_; }
  std::optional<int32_t> frontmostPid() override { return frontmost_; }
  std::vector<int32_t> childPids(int32_t pid) override { return proc_.childPids(pid); }
  std::vector<Endpoint> remoteEndpoints(int32_t pid) override { return proc_.remoteEndpoints(pid); }

 private:
  std::vector<RunningApp> apps_;
  std::optional<int32_t> frontmost_;
  ProcPoll& proc_;
};

}  // namespace app::detect::sys
