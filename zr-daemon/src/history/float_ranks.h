// The values at chosen ranks of a list of positive floats, found without
// copying the list.
//
// A session holds tens of thousands of latencies or more. Selecting its
// median in a copy costs an allocation as large as the list, which after
// the service has given its memory back comes back one page fault at a time
// (two thirds of the faults of an open session's first detail). Positive
// floats order as their bit patterns do when read as unsigned integers, so
// the value at a rank is found digit by digit instead: each pass over the
// list counts, among the values that share the digits found so far, how
// many have each next digit, and the counts tell which digit holds the rank.
// Three passes (digits of 11, 11 and 10 bits) and 16 KiB of counters for two
// ranks, whatever the length of the list.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace zr::history {

// `each(f)` calls `f(float)` once for every value of the list, the same
// values on every call, in any order. Every value is above zero (+infinity
// included; no NaN) and every rank is below the number of values. Returns,
// for each rank, the value at that index of the list sorted ascending.
// Counts are 32 bits: lists of fewer than 2^32 values.
template <size_t N, typename Each>
std::array<float, N> values_at_ranks(Each&& each, const std::array<size_t, N>& ranks) {
  constexpr int kDigitBits[] = {11, 11, 10};
  std::array<uint32_t, N> found{};      // the digits found so far, in place
  std::array<size_t, N> left = ranks;   // the rank among the values sharing them
  int shift = 32;
  for (int bits : kDigitBits) {
    const int known = shift;  // bits from here up are found
    shift -= bits;
    const uint32_t mask = (uint32_t{1} << bits) - 1;
    std::array<std::array<uint32_t, 2048>, N> counts{};
    each([&](float v) {
      const uint32_t u = std::bit_cast<uint32_t>(v);
      for (size_t r = 0; r < N; ++r) {
        // 64 bits wide: a shift by 32 (nothing found yet) keeps no bit.
        if ((uint64_t{u} >> known) == (uint64_t{found[r]} >> known)) ++counts[r][(u >> shift) & mask];
      }
    });
    for (size_t r = 0; r < N; ++r) {
      uint32_t digit = 0;
      while (digit < mask && left[r] >= counts[r][digit]) left[r] -= counts[r][digit++];
      found[r] |= digit << shift;
    }
  }
  std::array<float, N> values{};
  for (size_t r = 0; r < N; ++r) values[r] = std::bit_cast<float>(found[r]);
  return values;
}

}  // namespace zr::history
