#include "daemon_main/folder_check.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "util/debug_quote.h"

namespace zr::daemon_main {
namespace {

std::string octal(mode_t mode) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04o", static_cast<unsigned>(mode & 07777));
  return buf;
}

// One folder (or link) above the support folder.
std::optional<std::string> check_above(const std::string& path, uid_t me) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return util::debug_quote(path) + " above it: " + std::strerror(errno);
  if (st.st_uid != me && st.st_uid != 0) {
    return util::debug_quote(path) + " above it is owned by uid " + std::to_string(st.st_uid);
  }
  if (S_ISLNK(st.st_mode)) {
    // The link is ours or root's; what it points to must pass as well.
    if (::stat(path.c_str(), &st) != 0) return util::debug_quote(path) + " above it: " + std::strerror(errno);
    if (st.st_uid != me && st.st_uid != 0) {
      return util::debug_quote(path) + " above it is owned by uid " + std::to_string(st.st_uid);
    }
  }
  if ((st.st_mode & S_IWOTH) != 0 && (st.st_mode & S_ISVTX) == 0) {
    return util::debug_quote(path) + " above it is writable by others";
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> untrusted_folder_reason(const std::string& dir, uid_t me) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return std::string(std::strerror(errno));
  if (st.st_uid != me) return "owned by uid " + std::to_string(st.st_uid) + ", not " + std::to_string(me);
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "writable by group or others (mode " + octal(st.st_mode) + ")";

  // Each folder above, nearest first, as written (a relative HOME is
  // examined from the working folder).
  std::string path = dir;
  while (!path.empty() && path.back() == '/') path.pop_back();
  for (;;) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) break;
    path.erase(slash);
    while (!path.empty() && path.back() == '/') path.pop_back();
    if (path.empty()) break;  // the root folder is root's
    if (auto reason = check_above(path, me)) return reason;
  }
  return std::nullopt;
}

}  // namespace zr::daemon_main
