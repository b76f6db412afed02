// What the host has to tell the user about the history, beside the store
// writer's own problems: an older service still holds it, or a damaged
// database was set aside. It goes out as the status's store_problem, which
// the application shows under "History is not being saved: ".
//
// A notice stays for the life of the process: the application shows the
// status it is sent and has no way to say it was read, and a restart of the
// service (the next start, or the application's) is when the user has had
// it in front of them. The next start says nothing unless something happened
// again.
#pragma once

#include <mutex>
#include <string>

namespace zr::daemon_main {

class StoreNotice {
 public:
  // Any thread.
  void set(std::string text) {
    std::lock_guard lock(mu_);
    text_ = std::move(text);
  }
  std::string get() const {
    std::lock_guard lock(mu_);
    return text_;
  }

 private:
  mutable std::mutex mu_;
  std::string text_;
};

// The notice for a damaged database moved aside (the log line names where).
// A whole sentence: the application shows it as it is, not after "History
// is not being saved: ", since the fresh database does save.
inline constexpr const char* kDamagedNotice = "The damaged history was set aside; new history is being saved.";

}  // namespace zr::daemon_main
