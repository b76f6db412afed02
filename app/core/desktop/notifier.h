// The desktop's notification service as the application uses it: post a
// notice and forget it. Whether it is shown (no server, do-not-disturb) is
// not reported back; a click comes back through the adapter's own signal.
#pragma once

#include <string>

namespace app::desktop {

struct Notification {
  std::string title;
  std::string body;
  // Groups notices of one kind ("korvanelle.incidents", "korvanelle.sessions").
  std::string thread;
  // Notices with the same non-empty key replace each other on screen; an
  // empty key always makes a new notice.
  std::string replaceKey;
  // The desktop's default notification sound; none when false.
  bool sound = false;
  bool operator==(const Notification&) const = default;
};

class Notifier {
 public:
  virtual ~Notifier() = default;
  // Returns at once; never blocks on the desktop.
  virtual void post(const Notification& n) = 0;
};

}  // namespace app::desktop
