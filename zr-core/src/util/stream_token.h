// The stream access token both programs share through the file
// "stream-token" in the support folder. This is the reading side and the
// validity rule; each program keeps its own way of writing a new token.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace util {

// support_dir() / "stream-token".
std::filesystem::path stream_token_path();

// White space at both ends removed (ASCII and the other Unicode white-space
// characters, including U+0085, U+2028 and U+2029).
std::string_view trim_white_space(std::string_view text);

// True when `trimmed` holds at least 32 characters, every one an ASCII hex
// digit (either case). No upper length limit.
bool is_valid_stream_token(std::string_view trimmed);

// The token held by `content` (the whole file's text): trimmed, checked and
// lower-cased; nullopt when the content is not valid UTF-8 or not a token.
std::optional<std::string> parse_stream_token(std::string_view content);

// The token held by the file at `path`; nullopt when the file is missing,
// unreadable or invalid. Never changes the file.
std::optional<std::string> read_stream_token(const std::filesystem::path& path);

}  // namespace util
