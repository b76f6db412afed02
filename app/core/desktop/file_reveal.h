// Showing a saved file to the user in their file manager.
#pragma once

#include <string>

namespace app::desktop {

class FileRevealer {
 public:
  virtual ~FileRevealer() = default;
  // Shows `path` selected in the file manager, or at least opens its
  // folder. Returns at once; failures are not reported.
  virtual void reveal(const std::string& path) = 0;
};

}  // namespace app::desktop
