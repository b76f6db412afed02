// A fuzz input for code that reads a received message's ancillary data
// beside its payload: the first two bytes say how many of the rest are
// ancillary data (cut to what is there).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

struct ControlInput {
  // The control bytes, aligned for their headers as the kernel's buffer is.
  std::vector<uint64_t> aligned;
  std::span<const uint8_t> control;
  std::span<const uint8_t> rest;
};

// False when the input is too short to say its split.
inline bool split_control_input(const uint8_t* data, size_t size, ControlInput& in) {
  if (size < 2) return false;
  size_t control_len = (static_cast<size_t>(data[0]) << 8 | data[1]);
  data += 2;
  size -= 2;
  if (control_len > size) control_len = size;
  in.aligned.assign((control_len + 7) / 8, 0);
  if (control_len > 0) std::memcpy(in.aligned.data(), data, control_len);
  in.control = {reinterpret_cast<const uint8_t*>(in.aligned.data()), control_len};
  in.rest = {data + control_len, size - control_len};
  return true;
}
