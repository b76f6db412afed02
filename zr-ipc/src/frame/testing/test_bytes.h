// Test helper: bytes written as spaced hex ("0A 02 72 00").
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace zr::frame::testing {

inline std::string bytes(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i < hex.size();) {
    if (hex[i] == ' ') { ++i; continue; }
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    i += 2;
  }
  return out;
}

inline std::string hex(std::string_view b) {
  std::string out;
  char buf[4];
  for (unsigned char c : b) {
    std::snprintf(buf, sizeof buf, out.empty() ? "%02X" : " %02X", c);
    out += buf;
  }
  return out;
}

}  // namespace zr::frame::testing

#include "korvanelle/v1/korvanelle.pb.h"

namespace zr::frame::testing {

// An envelope whose encoding is exactly `n` bytes (n >= 16): a response
// error text padded to size.
inline korvanelle::v1::Envelope envelope_of_size(std::size_t n) {
  korvanelle::v1::Envelope env;
  std::string& text = *env.mutable_response()->mutable_error();
  text.assign(n - 10, 'a');
  while (env.ByteSizeLong() < n) text.push_back('a');
  while (env.ByteSizeLong() > n) text.pop_back();
  return env;
}

}  // namespace zr::frame::testing
