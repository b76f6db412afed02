// A scripted stand-in for the service on a temporary Unix socket: each
// accepted connection runs the next script, on the peer's own thread.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace app::testing {

class FakePeer {
 public:
  using Script = std::function<void(int fd)>;

  // Listens on "<fresh temp dir>/zr.sock" (or `name` inside it).
  explicit FakePeer(const std::string& name = "zr.sock");
  ~FakePeer();  // stops accepting, joins, removes the folder

  const std::string& path() const { return path_; }
  const std::string& dir() const { return dir_; }

  // Queues a script for the next accepted connection; connections that find
  // no script are held open until the peer is destroyed.
  void then(Script script);
  int accepted() const { return accepted_.load(); }
  // Runs each script on a thread of its own, so that connections are served
  // at the same time (by default they are served one after another).
  void serveConcurrently() { concurrent_ = true; }

  // Helpers for scripts.
  static std::optional<std::string> readFrame(int fd);  // body, nullopt at EOF
  static void writeRaw(int fd, const std::string& bytes);
  static void writeFrame(int fd, const std::string& body);
  static std::string prefix(uint32_t length);

 private:
  void loop();

  std::string dir_, path_;
  int listenFd_ = -1;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> concurrent_{false};
  std::atomic<int> accepted_{0};
  std::mutex mu_;
  std::deque<Script> scripts_;
  std::thread thread_;
};

}  // namespace app::testing
