// A private headless X server for tests: Xvfb on the first free display,
// stopped when the object goes away.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

namespace app::detect::sys {

class XvfbServer {
 public:
  // Null when Xvfb is not installed or does not come up within 20 s.
  static std::unique_ptr<XvfbServer> start();
  ~XvfbServer();

  const std::string& display() const { return display_; }

 private:
  XvfbServer(pid_t pid, std::string display) : pid_(pid), display_(std::move(display)) {}
  pid_t pid_;
  std::string display_;
};

}  // namespace app::detect::sys
