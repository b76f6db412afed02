// The stream access token both programs share through the file
// "stream-token" in the support folder: the validity rule, the reader, an
// exclusive writer both programs can use, and the service's loader.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zr::util {

// support_dir() / "stream-token": the data folder, beside the database.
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

// 24 bytes from `random_source` as 48 lowercase hex digits; nullopt when the
// source cannot be opened or ends early.
std::optional<std::string> new_stream_token(const char* random_source = "/dev/urandom");

enum class TokenFileWrite {
  kCreated,  // the file now holds the token, synced to disk
  kExists,   // another writer's file was already there; nothing changed
  kFailed,   // could not create or write; nothing is left behind
};

// Creates `path` holding `token` (no line break), mode 0600, synced to disk.
// Never replaces an existing file, and the file never appears empty or
// partly written: the digits go into a private O_CREAT|O_EXCL file that is
// then hard-linked to `path`.
TokenFileWrite create_stream_token_file(const std::filesystem::path& path,
                                        std::string_view token);

// The service's loader: the valid token at `path`; otherwise the invalid
// file is removed (never a file another writer created meanwhile), missing
// folders are created and a new token is written exclusively. When another
// writer wins the create, its token is adopted. nullopt when no token can be
// had (no folder, no randomness, the winner's file stays invalid).
std::optional<std::string> load_or_create_stream_token(
    const std::filesystem::path& path, const char* random_source = "/dev/urandom");

}  // namespace zr::util
