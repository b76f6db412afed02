/*
 * Walks the process tree with a queue, asking the caller's function for the children of each pid.
 */
#include "core/detect/process_tree.h"

#include <deque>
#include <unordered_set>

namespace app::detect {

std::vector<int32_t> processTree(int32_t root,
                                 const std::function<std::vector<int32_t>(int32_t)>& children) {
  std::vector<int32_t> result{root};
  std::deque<int32_t> queue{root};
  std::unordered_set<int32_t> seen{root};
  while (!queue.empty()) {
    const int32_t pid = queue.front();
    queue.pop_front();
    for (int32_t child : children(pid)) {
      // insert reports whether the pid is new. As the root is already in the set, a loop back to
      // it or a repeated child can't queue a process twice.
      if (seen.insert(child).second) {
        result.push_back(child);
        queue.push_back(child);
      }
    }
    if (result.size() >= kProcessTreeCap) break;
  }
  return result;
}

}  // namespace app::detect
