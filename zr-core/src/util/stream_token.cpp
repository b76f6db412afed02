#include "util/stream_token.h"

#include <fstream>
#include <iterator>

#include "util/support_dir.h"
#include "util/utf8.h"

namespace util {
namespace {

constexpr size_t kMinDigits = 32;

// Byte length of the white-space character that starts `s`, 0 when none.
size_t leading_space(std::string_view s) {
  if (s.empty()) return 0;
  unsigned char c = static_cast<unsigned char>(s[0]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  auto starts = [&](std::string_view p) { return s.substr(0, p.size()) == p; };
  if (starts("\xC2\x85") || starts("\xC2\xA0")) return 2;
  if (starts("\xE1\x9A\x80") || starts("\xE2\x80\xA8") || starts("\xE2\x80\xA9") ||
      starts("\xE2\x80\xAF") || starts("\xE2\x81\x9F") || starts("\xE3\x80\x80"))
    return 3;
  // U+2000 to U+200A.
  if (s.size() >= 3 && c == 0xE2 && static_cast<unsigned char>(s[1]) == 0x80 &&
      static_cast<unsigned char>(s[2]) >= 0x80 && static_cast<unsigned char>(s[2]) <= 0x8A)
    return 3;
  return 0;
}

// Byte length of the white-space character that ends `s`, 0 when none.
size_t trailing_space(std::string_view s) {
  for (size_t len = 1; len <= 3 && len <= s.size(); ++len) {
    std::string_view tail = s.substr(s.size() - len);
    // Only a whole character counts: a continuation byte cannot start one.
    if ((static_cast<unsigned char>(tail[0]) & 0xC0) == 0x80) continue;
    return leading_space(tail) == len ? len : 0;
  }
  return 0;
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

std::filesystem::path stream_token_path() { return support_dir() / "stream-token"; }

std::string_view trim_white_space(std::string_view text) {
  while (size_t n = leading_space(text)) text.remove_prefix(n);
  while (size_t n = trailing_space(text)) text.remove_suffix(n);
  return text;
}

bool is_valid_stream_token(std::string_view trimmed) {
  if (trimmed.size() < kMinDigits) return false;
  for (char c : trimmed) {
    if (!is_hex(c)) return false;
  }
  return true;
}

std::optional<std::string> parse_stream_token(std::string_view content) {
  if (!is_valid_utf8(content)) return std::nullopt;
  std::string_view trimmed = trim_white_space(content);
  if (!is_valid_stream_token(trimmed)) return std::nullopt;
  std::string token(trimmed);
  for (char& c : token) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  return token;
}

std::optional<std::string> read_stream_token(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return parse_stream_token(content);
}

}  // namespace util
