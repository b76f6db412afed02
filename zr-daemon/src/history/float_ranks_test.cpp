/*
 * Checks values_at_places against the plain way of doing it: sort a copy and index into it. One
 * test gives the items random weights and compares with a copy that repeats each value. The other
 * gives every item weight 1 and runs lists chosen for their bit patterns, lengths and repeats
 * through a shared helper. Results are compared as bits, not within a tolerance.
 */
#include "history/float_ranks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace zr::history {
namespace {

// Every rank of interest of `values` against a sorted copy: the first, the
// last, the median, the 95th percentile and their neighbours.
void expect_ranks_of_sorted_copy(const std::vector<float>& values) {
  std::vector<float> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  // The list must not be empty, or n - 1 would wrap around.
  const size_t n = values.size();
  // With 60,000 values, mid is 29,999 and p95 is 56,999 (59,999 * 0.95 = 56,999.05, rounded).
  const size_t mid = (n - 1) / 2, p95 = static_cast<size_t>(std::round((n - 1) * 0.95));
  for (size_t a : {size_t{0}, mid, p95, n - 1}) {
    // At either end of the list the missing neighbour is replaced by the rank itself, so b stays a
    // valid index.
    for (size_t b : {a, a + 1 < n ? a + 1 : a, a > 0 ? a - 1 : a}) {
      // Two places go in together, so each has to keep its own digits and remainder. The added 0.5
      // stays within the room of item b, since an item of weight 1 covers b up to but not
      // including b + 1.
      const auto at = values_at_places(
          [&](auto&& take) {
            for (float v : values) take(v, uint64_t{1});
          },
          std::array<double, 2>{static_cast<double>(a), static_cast<double>(b) + 0.5});
      // Bit for bit: a neighbour one unit in the last place away is wrong.
      EXPECT_EQ(std::bit_cast<uint32_t>(at[0]), std::bit_cast<uint32_t>(sorted[a])) << "rank " << a;
      EXPECT_EQ(std::bit_cast<uint32_t>(at[1]), std::bit_cast<uint32_t>(sorted[b])) << "rank " << b;
    }
  }
}

// Weighted, each value takes up the room of its weight: the same as a
// sorted copy holding every value as often as its weight.
TEST(FloatRanks, WeightedPlacesGiveTheValuesOfARepeatedCopy) {
  // The fixed seed makes a failure repeatable.
  std::mt19937 gen(11);
  std::lognormal_distribution<float> ping(std::log(25.0f), 0.6f);
  std::uniform_int_distribution<int> weight(1, 9);
  std::vector<std::pair<float, int>> items;
  std::vector<float> repeated;
  for (int i = 0; i < 3'000; ++i) {
    items.emplace_back(ping(gen), weight(gen));
    // An item of weight 3 goes in three times, so an index into the sorted copy is also a place in
    // the weighted list.
    repeated.insert(repeated.end(), static_cast<size_t>(items.back().second), items.back().first);
  }
  std::sort(repeated.begin(), repeated.end());
  for (size_t place :
       {size_t{0}, repeated.size() / 2, repeated.size() * 95 / 100, repeated.size() - 1}) {
    // Weights are whole numbers, so a value's room begins and ends at whole places, and adding
    // 0.25 never leaves the room of repeated[place].
    const auto at = values_at_places(
        [&](auto&& take) {
          for (const auto& [v, w] : items) take(v, static_cast<uint64_t>(w));
        },
        std::array<double, 1>{static_cast<double>(place) + 0.25});
    EXPECT_EQ(std::bit_cast<uint32_t>(at[0]), std::bit_cast<uint32_t>(repeated[place]))
        << "place " << place;
  }
}

TEST(FloatRanks, GiveTheValuesOfASortedCopy) {
  std::mt19937 gen(7);
  const float inf = std::numeric_limits<float>::infinity();
  const float tiny = std::numeric_limits<float>::denorm_min();
  struct Case {
    std::string name;
    std::vector<float> values;
  };
  // Among the values around 1, the two just above it share its upper 22 bits, so only the third
  // pass tells them apart. The one just below already differs in the first digit.
  std::vector<Case> cases = {
      {"one value", {42.5f}},
      {"two values, reversed", {9.0f, 3.0f}},
      {"all equal", std::vector<float>(1000, 18.25f)},
      {"apart only in the last place",
       {1.0f, std::nextafter(1.0f, 2.0f), std::nextafter(std::nextafter(1.0f, 2.0f), 2.0f), 1.0f,
        std::nextafter(1.0f, 0.0f)}},
      {"infinity, the largest and the smallest floats",
       {inf, std::numeric_limits<float>::max(), tiny, std::numeric_limits<float>::min(), 30.0f, inf, tiny}},
  };
  Case latencies{"latencies of a long session", {}};
  std::lognormal_distribution<float> ping(std::log(25.0f), 0.6f);
  for (int i = 0; i < 60'000; ++i) latencies.values.push_back(ping(gen));
  cases.push_back(std::move(latencies));
  Case few{"many repeats of few values", {}};
  std::uniform_int_distribution<int> pick(1, 6);
  // Only six different values occur, so the sums pile up in a few digits and most neighbouring
  // ranks share a value.
  for (int i = 0; i < 5'001; ++i) few.values.push_back(static_cast<float>(pick(gen)) * 10.0f);
  cases.push_back(std::move(few));
  Case wide{"every order of magnitude", {}};
  // Drawing bit patterns rather than values spreads the list evenly over the exponents. The bounds
  // leave out zero and NaN, which values_at_places does not accept.
  std::uniform_int_distribution<uint32_t> bits(1, 0x7F800000);  // every positive float and infinity
  for (int i = 0; i < 20'000; ++i) wide.values.push_back(std::bit_cast<float>(bits(gen)));
  cases.push_back(std::move(wide));

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_ranks_of_sorted_copy(c.values);
  }
}

}  // namespace
}  // namespace zr::history
