// The folder both programs keep their shared files in (lock, socket,
// database, access token). Both programs must compute it by this one rule,
// or they would not find each other.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace zr::util {

// HOME (else "/tmp" when unset or not valid UTF-8) joined with
// "Library", "Application Support", "Korvanelle". Touches nothing on disk.
std::filesystem::path support_dir();

// Same rule with the home value given; nullopt stands for "unset".
std::filesystem::path support_dir_for(const std::optional<std::string>& home);

// HOME when set and valid UTF-8, else "/tmp".
std::string home_dir();

}  // namespace zr::util
