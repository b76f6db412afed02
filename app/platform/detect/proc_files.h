// Small readers and parsers for /proc files. The parsers take the file's
// text, so tests feed them captured contents.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app::detect::sys {

// The whole file, or none when it cannot be opened or read. /proc files
// report a size of 0, so this reads until the end.
std::optional<std::string> readWholeFile(const std::string& path);
// Reads into `out` (reusing its capacity); false on failure.
bool readWholeFile(const std::string& path, std::string& out);
// The same for a descriptor the caller opened (and closes).
bool readWholeDescriptor(int fd, std::string& out);
// The symbolic link's target, or none.
std::optional<std::string> readLink(const std::string& path);

struct StatFields {
  std::string comm;
  int32_t ppid = 0;
  uint64_t startTime = 0;  // clock ticks after boot; with the pid, names one process
};
// /proc/<pid>/stat. The command name may hold spaces and parentheses, so
// the fields are counted from the last ')'.
std::optional<StatFields> parseStat(std::string_view text);

// The value of NAME in an environ file (NUL-separated NAME=VALUE); none when
// absent.
std::optional<std::string> environValue(std::string_view environ, std::string_view name);

// The arguments of a cmdline file (NUL-separated, possibly NUL-terminated).
std::vector<std::string> splitCmdline(std::string_view cmdline);

// The unified (cgroup v2) path of a cgroup file, else the name=systemd
// hierarchy's path; empty when neither is there.
std::string cgroupPath(std::string_view cgroupFile);

// The "name=" value of the [Application] group of a Flatpak sandbox's
// .flatpak-info; empty when absent.
std::string flatpakInfoName(std::string_view text);

}  // namespace app::detect::sys
