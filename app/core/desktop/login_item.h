// Starting the application at login. The desktop's own record is the only
// truth: every caller asks afresh, nothing is cached.
#pragma once

namespace app::desktop {

class LoginItem {
 public:
  virtual ~LoginItem() = default;
  virtual bool isEnabled() const = 0;
  // Switches to `wanted` unless that already holds (then nothing is
  // touched). A failure writes one system-log line and changes nothing.
  // Returns isEnabled() read back after the attempt.
  virtual bool setEnabled(bool wanted) = 0;
};

}  // namespace app::desktop
