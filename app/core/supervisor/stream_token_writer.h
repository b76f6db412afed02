// The application's side of the shared stream-token file: use a valid token
// that is already there, else write a new one that the service will find.
// The file's format and the reading rule live in util/stream_token.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace app::supervisor {

// Fills the buffer with cryptographic random bytes; false on failure.
using RandomFill = std::function<bool(uint8_t* buf, size_t len)>;

// The system's source (getrandom, interrupted calls retried).
bool systemRandomFill(uint8_t* buf, size_t len);

// 48 lowercase hex digits from 24 random bytes; when the source fails, the
// 32 upper-case hex digits of a fresh UUID (still a valid token).
std::string makeStreamToken(const RandomFill& fill = systemRandomFill);

// The token of `file`, lower-cased, when it is valid; otherwise removes the
// file, makes a new token and writes it with an exclusive create (never
// replacing a file another writer made first), mode 0600. When storing
// fails it reads the file again: a valid token there wins (the service got
// there first), else the new token is used although it was not stored.
std::string loadOrCreateStreamToken(const std::filesystem::path& file,
                                    const RandomFill& fill = systemRandomFill);

}  // namespace app::supervisor
