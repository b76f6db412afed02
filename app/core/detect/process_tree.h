// An application's processes: the root and its descendants, breadth first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace app::detect {

constexpr size_t kProcessTreeCap = 128;

// The root followed by its descendants, breadth first, without repeats.
// Growth stops once the list holds kProcessTreeCap ids, tested after each
// expanded process, so one expansion may take it past the cap.
std::vector<int32_t> processTree(int32_t root,
                                 const std::function<std::vector<int32_t>(int32_t)>& children);

}  // namespace app::detect
