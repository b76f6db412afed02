// Reading a received message's ancillary data (cmsg) as plain bytes.
//
// The kernel fills the control buffer, but what it holds is only as long as
// its own length fields say; the CMSG_* macros trust the first header's
// length and hand out CMSG_DATA without checking that a payload of the
// size read is there. This walks the buffer with every length checked, so
// a short or damaged header ends the walk instead of reading past it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace zr::probe {

// One ancillary item: its level and type, and exactly the payload bytes its
// header announces.
struct ControlItem {
  int level = 0;
  int type = 0;
  std::span<const uint8_t> payload;
};

// The item at `offset` in `control`, or nothing when no whole item starts
// there (too few bytes for a header, a length below the header's own, or a
// length past the buffer's end). `next` receives the offset of the item
// after it (it may lie past the end).
std::optional<ControlItem> control_item_at(std::span<const uint8_t> control, size_t offset,
                                           size_t& next);

// Calls `f(item)` for every whole item in order, until `f` returns true
// (found) or the items end; true when `f` did.
template <typename F>
bool find_control_item(std::span<const uint8_t> control, F f) {
  size_t offset = 0;
  for (;;) {
    size_t next = 0;
    auto item = control_item_at(control, offset, next);
    if (!item) return false;
    if (f(*item)) return true;
    offset = next;
  }
}

// The kernel's receive time stamp (SCM_TIMESTAMPNS) in nanoseconds since
// the epoch; nothing when there is none whole.
std::optional<int64_t> control_timestamp_ns(std::span<const uint8_t> control);

}  // namespace zr::probe
