/*
 * Feeds processTree from a map instead of the system and checks the order, the handling of repeats
 * and the size cap.
 */
#include "core/detect/process_tree.h"

#include <gtest/gtest.h>

#include <map>

namespace app::detect {
namespace {

using Children = std::map<int32_t, std::vector<int32_t>>;

std::vector<int32_t> tree(int32_t root, const Children& children) {
  return processTree(root, [&](int32_t pid) {
    auto it = children.find(pid);
    return it == children.end() ? std::vector<int32_t>{} : it->second;
  });
}

TEST(ProcessTree, BreadthFirstWithoutRepeats) {
  // Process 4 lists the root as its child and 3 appears under two parents, so the walk must end
  // with each id once.
  const Children c = {{1, {2, 3}}, {2, {4, 3}}, {3, {5}}, {4, {1}}};
  EXPECT_EQ(tree(1, c), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(tree(9, c), (std::vector<int32_t>{9}));
}

TEST(ProcessTree, CapIsTestedAfterEachExpansion) {
  Children wide;
  for (int32_t i = 0; i < 200; ++i) {
    wide[1].push_back(100 + i);
    wide[100 + i] = {1000 + i};  // grandchildren never reached
  }
  auto result = tree(1, wide);
  // All 200 children of the root are added before the cap is tested, hence 201 ids ending in 299.
  EXPECT_EQ(result.size(), 201u);
  EXPECT_EQ(result.back(), 299);

  // 1 + 3 children, then 60 grandchildren per expansion: 64, 124, 184.
  Children layered{{1, {2, 3, 4}}};
  for (int32_t p : {2, 3, 4}) {
    for (int32_t i = 0; i < 60; ++i) layered[p].push_back(p * 1000 + i);
  }
  // At 124 the list is still under 128, so process 4 is expanded too.
  EXPECT_EQ(tree(1, layered).size(), 184u);
}

}  // namespace
}  // namespace app::detect
