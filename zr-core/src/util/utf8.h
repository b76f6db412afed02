#pragma once

#include <cstddef>
#include <string_view>

namespace zr::util {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view s);

// Length of the strict UTF-8 sequence that starts at s[i] (1 to 4), or 0
// when none does. `i` must be below s.size().
size_t utf8_sequence_length(std::string_view s, size_t i);

// The code point of the `len`-byte sequence at s[i], which
// utf8_sequence_length has accepted.
char32_t utf8_code_point(std::string_view s, size_t i, size_t len);

}  // namespace zr::util
