/*
 * Walks a received message's control bytes one header at a time and takes the receive time stamp
 * out of them. control_item_at checks each length before it builds a span, and the offset it hands
 * back feeds the next step of find_control_item. control_timestamp_ns runs that walk until a
 * usable stamp turns up.
 */
#include "echo/control.h"

#include <sys/socket.h>
#include <time.h>

#include <cstdint>
#include <cstring>

namespace zr::probe {

std::optional<ControlItem> control_item_at(std::span<const uint8_t> control, size_t offset,
                                           size_t& next) {
  if (offset > control.size() || control.size() - offset < sizeof(cmsghdr)) return std::nullopt;
  // Copied, since the bytes at offset need not be aligned for a cmsghdr.
  cmsghdr header;
  std::memcpy(&header, control.data() + offset, sizeof header);
  const size_t len = header.cmsg_len;
  const size_t head = CMSG_LEN(0);
  if (len < head || len > control.size() - offset) return std::nullopt;
  // CMSG_ALIGN cannot overflow here: len is at most the buffer's size.
  next = offset + CMSG_ALIGN(len);
  return ControlItem{header.cmsg_level, header.cmsg_type, control.subspan(offset + head, len - head)};
}

std::optional<int64_t> control_timestamp_ns(std::span<const uint8_t> control) {
  std::optional<int64_t> stamp;
  find_control_item(control, [&](const ControlItem& item) {
    if (item.level != SOL_SOCKET || item.type != SCM_TIMESTAMPNS || item.payload.size() < sizeof(timespec))
      return false;
    timespec t{};
    std::memcpy(&t, item.payload.data(), sizeof t);
    // A stamp that nanoseconds since the epoch cannot hold is no stamp.
    constexpr int64_t kNs = 1'000'000'000;
    // The last second accepted is 9'223'372'035, which leaves room for the nanoseconds added
    // below.
    if (t.tv_sec < 0 || t.tv_sec >= INT64_MAX / kNs || t.tv_nsec < 0 || t.tv_nsec >= kNs) return false;
    stamp = static_cast<int64_t>(t.tv_sec) * kNs + t.tv_nsec;
    return true;
  });
  return stamp;
}

}  // namespace zr::probe
