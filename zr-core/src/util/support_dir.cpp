#include "util/support_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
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

// One short folder per user and data folder: services of different data
// folders (another HOME, another XDG_DATA_HOME) keep their sockets and locks
// apart, as their usual runtime folders would.
std::string short_runtime_dir(unsigned uid, const std::string& data) {
  uint32_t hash = 2166136261u;  // FNV-1a
  for (unsigned char c : data) hash = (hash ^ c) * 16777619u;
  char tail[16];
  std::snprintf(tail, sizeof tail, "-%08x", hash);
  return "/tmp/korvanelle-sock-" + std::to_string(uid) + tail;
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
  Places places{std::filesystem::path(data), std::filesystem::path(runtime), std::nullopt};
  if ((places.runtime / "zr.sock").native().size() + 1 > kMaxSocketPath) {
    places.runtime_too_long = places.runtime;
    places.runtime = short_runtime_dir(in.uid, data);
  }
  return places;
}

bool runtime_folder_is_mine(const std::string& dir, unsigned uid) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == uid && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

Places places() {
  PlaceInputs in{env("HOME"), env("XDG_DATA_HOME"), env("XDG_RUNTIME_DIR"), false, ::geteuid()};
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
