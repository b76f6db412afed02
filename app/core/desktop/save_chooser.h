// Asking the user where to save a file. The Linux version is a non-modal
// file dialog (app/gui/export); tests answer by hand.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace app::desktop {

struct SaveRequest {
  std::string suggestedName;  // "Korvanelle incident 2024-03-07 21.04.html"
  std::string filterName;     // "HTML page"
  std::string suffix;         // "html", without the dot
};

class SaveChooser {
 public:
  virtual ~SaveChooser() = default;
  // Returns at once. `done` runs later on the main thread, exactly once: with
  // the chosen path, or nothing when the user cancelled.
  virtual void choose(const SaveRequest& request,
                      std::function<void(std::optional<std::string>)> done) = 0;
};

}  // namespace app::desktop
