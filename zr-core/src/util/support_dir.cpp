#include "util/support_dir.h"

#include <cstdlib>

#include "util/utf8.h"

namespace zr::util {
namespace {

// Joins without doubling a slash and without a leading one on an empty base.
void join(std::string& path, const char* part) {
  if (!path.empty() && path.back() != '/') path.push_back('/');
  path += part;
}

}  // namespace

std::string home_dir() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || !is_valid_utf8(home)) return "/tmp";
  return home;
}

std::filesystem::path support_dir_for(const std::optional<std::string>& home) {
  std::string path = (home && is_valid_utf8(*home)) ? *home : std::string("/tmp");
  join(path, "Library");
  join(path, "Application Support");
  join(path, "Korvanelle");
  return std::filesystem::path(path);
}

std::filesystem::path support_dir() {
  const char* home = std::getenv("HOME");
  if (home == nullptr) return support_dir_for(std::nullopt);
  return support_dir_for(std::string(home));
}

}  // namespace zr::util
