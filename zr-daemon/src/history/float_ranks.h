// The values at chosen places of a list of positive floats sorted by value,
// each value taking up as much room as its weight, found without copying
// the list: weighted percentiles of a session's latencies.
//
// A session holds tens of thousands of latencies or more. Selecting its
// median in a copy costs an allocation as large as the list, which after
// the service has given its memory back comes back one page fault at a time.
// Positive floats order as their bit patterns do when read as unsigned
// integers, so the value at a place is found digit by digit instead: each
// pass over the list adds up, among the values that share the digits found
// so far, the weight of those with each next digit, and the sums tell which
// digit holds the place. Three passes (digits of 11, 11 and 10 bits) and
// 16 KiB of sums per place, whatever the length of the list.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace zr::history {

// `each(f)` calls `f(float value, uint64_t weight)` once for every item of
// the list, the same items on every call, in any order. Every value is
// above zero (+infinity included; no NaN), every weight above zero, and
// every place at least 0 and below the total weight (below 2^53). Returns,
// for each place, the value whose room in the list sorted ascending holds
// it: the value v with (weight of the values below v) <= place < (weight of
// the values up to v). With every weight 1, place k gives the value at
// index k of the sorted list.
template <size_t N, typename Each>
std::array<float, N> values_at_places(Each&& each, const std::array<double, N>& places) {
  constexpr int kDigitBits[] = {11, 11, 10};
  std::array<uint32_t, N> found{};      // the digits found so far, in place
  std::array<double, N> left = places;  // the place among the values sharing them
  int shift = 32;
  for (int bits : kDigitBits) {
    const int known = shift;  // bits from here up are found
    shift -= bits;
    const uint32_t mask = (uint32_t{1} << bits) - 1;
    std::array<std::array<uint64_t, 2048>, N> sums{};
    each([&](float v, uint64_t weight) {
      const uint32_t u = std::bit_cast<uint32_t>(v);
      for (size_t r = 0; r < N; ++r) {
        // 64 bits wide: a shift by 32 (nothing found yet) keeps no bit.
        if ((uint64_t{u} >> known) == (uint64_t{found[r]} >> known))
          sums[r][(u >> shift) & mask] += weight;
      }
    });
    for (size_t r = 0; r < N; ++r) {
      uint32_t digit = 0;
      while (digit < mask && left[r] >= static_cast<double>(sums[r][digit])) {
        left[r] -= static_cast<double>(sums[r][digit++]);
      }
      found[r] |= digit << shift;
    }
  }
  std::array<float, N> values{};
  for (size_t r = 0; r < N; ++r) values[r] = std::bit_cast<float>(found[r]);
  return values;
}

}  // namespace zr::history
