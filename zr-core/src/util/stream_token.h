// The stream access token shared by the service and the application through
// the file "stream-token" in the support folder.
//
// File format: ASCII hex digits, no line break when written. A file is valid
// when, after trimming white space at both ends, it holds at least 32
// characters and every one is a hex digit (either case); its value is that
// text lower-cased. A valid file is never rewritten by either program; an
// invalid one is removed and replaced with 48 lowercase hex digits made from
// 24 random bytes, created exclusively with mode 0600, so two writers racing
// each other end up agreeing on the file's token.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace util {

// support_dir() / "stream-token".
std::filesystem::path stream_token_path();

// The validity rule applied to already-trimmed text.
bool is_valid_stream_token(std::string_view text);

// The token in the file at `path`, lower-cased; nullopt when the file is
// missing, unreadable, not UTF-8 or not valid.
std::optional<std::string> read_access_token(const std::filesystem::path& path);

// 24 bytes from `random_source` as 48 lowercase hex digits; nullopt when the
// source cannot be opened or ends early.
std::optional<std::string> new_access_token(const char* random_source = "/dev/urandom");

enum class TokenFileWrite {
  kCreated,  // the file now holds `token`, synced to disk
  kExists,   // another writer's file was already there; nothing changed
  kFailed,   // could not create or write; no partial file is left
};

// Creates `path` holding `token` (no line break), mode 0600, synced to disk.
// Never replaces an existing file, and the file never appears empty or
// partly written: the digits go into a private O_CREAT|O_EXCL file that is
// then hard-linked to `path`.
TokenFileWrite create_token_file(const std::filesystem::path& path, std::string_view token);

// The service's loader: the valid token at `path`, or a new one written
// there. When another writer wins the exclusive create, its token is
// adopted. nullopt when no token can be had (no folder, no randomness, the
// winner's file stays invalid).
std::optional<std::string> load_or_create_access_token(
    const std::filesystem::path& path, const char* random_source = "/dev/urandom");

// load_or_create_access_token(stream_token_path()).
std::optional<std::string> load_or_create_access_token();

}  // namespace util
