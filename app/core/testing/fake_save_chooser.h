// A save question the test answers: every request is kept with its answer
// callback until the test calls it (with a path, or nothing for Cancel).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/desktop/save_chooser.h"

namespace app::testing {

class FakeSaveChooser final : public desktop::SaveChooser {
 public:
  void choose(const desktop::SaveRequest& r,
              std::function<void(std::optional<std::string>)> done) override {
    requests.push_back(r);
    pending.push_back(std::move(done));
  }
  std::vector<desktop::SaveRequest> requests;
  std::vector<std::function<void(std::optional<std::string>)>> pending;
};

}  // namespace app::testing
