#include "util/support_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "util/utf8.h"

namespace zr::util {
namespace {

// Joins without doubling a slash and without a leading one on an empty base.
void join(std::string& path, const char* part) {
  if (!path.empty() && path.back() != '/') path.push_back('/');
  path += part;
}

std::string home_or_tmp(const std::optional<std::string>& home) {
  return (home && is_valid_utf8(*home)) ? *home : std::string("/tmp");
}

// The XDG rules ask to ignore a relative value: it would name a different
// folder from every working directory.
bool usable_xdg(const std::optional<std::string>& value) {
  return value && !value->empty() && value->front() == '/' && is_valid_utf8(*value);
}

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

std::string home_dir() { return home_or_tmp(env("HOME")); }

Places places_for(const PlaceInputs& in) {
  std::string data;
  if (usable_xdg(in.xdg_data_home)) {
    data = *in.xdg_data_home;
  } else {
    data = home_or_tmp(in.home);
    join(data, ".local");
    join(data, "share");
  }
  join(data, "Korvanelle");
  std::string runtime = data;
  if (usable_xdg(in.xdg_runtime_dir) && in.runtime_dir_is_mine) {
    runtime = *in.xdg_runtime_dir;
    join(runtime, "Korvanelle");
  }
  return {std::filesystem::path(data), std::filesystem::path(runtime)};
}

bool runtime_folder_is_mine(const std::string& dir, unsigned uid) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == uid && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

Places places() {
  PlaceInputs in{env("HOME"), env("XDG_DATA_HOME"), env("XDG_RUNTIME_DIR"), false};
  if (in.xdg_runtime_dir) in.runtime_dir_is_mine = runtime_folder_is_mine(*in.xdg_runtime_dir, ::geteuid());
  return places_for(in);
}

std::filesystem::path support_dir() { return places().data; }

std::filesystem::path socket_path() { return places().runtime / "zr.sock"; }

std::filesystem::path old_support_dir_for(const std::optional<std::string>& home) {
  std::string path = home_or_tmp(home);
  join(path, "Library");
  join(path, "Application Support");
  join(path, "Korvanelle");
  return std::filesystem::path(path);
}

}  // namespace zr::util
