/*
 * Reads small files and links whole, then picks single values out of their text. The readers share
 * one loop, readWholeDescriptor, and the path versions only add opening and closing around it. The
 * parsers work on string_views that they shorten step by step, and they copy what they return, so
 * a caller may reuse its buffer afterwards. Malformed or missing input comes back as an empty
 * optional, an empty string or false, not as an exception of the parsers' own.
 */
#include "platform/detect/proc_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

namespace app::detect::sys {

bool readWholeDescriptor(int fd, std::string& out) {
  out.clear();
  // Appending from a chunk keeps a large reused buffer from being cleared
  // for every small file. /proc hands out at most a page per read anyway.
  char chunk[16384];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      // A signal can interrupt a read before any data arrives; trying again keeps that from
      // looking like a failed file.
      if (errno == EINTR) continue;
      // A late error also drops the chunks already appended, so false goes with an empty `out`,
      // not half a file.
      out.clear();
      return false;
    }
    if (n == 0) return true;
    out.append(chunk, static_cast<size_t>(n));
  }
}

bool readWholeFile(const std::string& path, std::string& out) {
  // Cleared here as well, because a failed open returns before readWholeDescriptor could remove
  // the previous file's text.
  out.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = readWholeDescriptor(fd, out);
  ::close(fd);
  return ok;
}

std::optional<std::string> readWholeFile(const std::string& path) {
  std::string text;
  if (!readWholeFile(path, text)) return std::nullopt;
  return text;
}

std::optional<std::string> readLink(const std::string& path) {
  char buf[4096];
  const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
  // readlink neither adds a NUL nor reports truncation, so a result that fills the buffer may be
  // cut short and is refused.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return std::nullopt;
  return std::string(buf, static_cast<size_t>(n));
}

namespace {

// The next space-separated field of `rest`, advancing past it.
std::string_view nextField(std::string_view& rest) {
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  const size_t end = rest.find(' ');
  std::string_view field = rest.substr(0, end);
  // The last field has no space after it; find then gives npos, and the rest is consumed whole.
  // Further calls return empty fields.
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
  return field;
}

template <typename T>
bool parseNumber(std::string_view text, T& out) {
  if (text.empty()) return false;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // The number must use up the whole field, so "12x" fails although from_chars reads 12 from it.
  return ec == std::errc() && p == text.data() + text.size();
}

}  // namespace

std::optional<StatFields> parseStat(std::string_view text) {
  const size_t open = text.find('(');
  const size_t close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    return std::nullopt;
  }
  StatFields f;
  f.comm = std::string(text.substr(open + 1, close - open - 1));
  std::string_view rest = text.substr(close + 1);
  nextField(rest);  // state
  if (!parseNumber(nextField(rest), f.ppid)) return std::nullopt;
  // starttime is the 22nd field: the 20th after the command name.
  for (int i = 0; i < 17; ++i) nextField(rest);
  // State and ppid were fields 3 and 4, so the 17 skipped ones are 5 to 21 and this is 22. In a
  // text that ends early it is empty, which parseNumber rejects.
  std::string_view start = nextField(rest);
  while (!start.empty() && (start.back() == '\n')) start.remove_suffix(1);
  if (!parseNumber(start, f.startTime)) return std::nullopt;
  return f;
}

std::optional<std::string> environValue(std::string_view environ, std::string_view name) {
  size_t pos = 0;
  while (pos < environ.size()) {
    size_t end = environ.find('\0', pos);
    if (end == std::string_view::npos) end = environ.size();
    const std::string_view entry = environ.substr(pos, end - pos);
    // The size test comes first because it keeps entry[name.size()] in range. Asking for "Steam"
    // does not match "SteamAppId=570", as the character after the prefix is 'A'.
    if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') {
      return std::string(entry.substr(name.size() + 1));
    }
    pos = end + 1;
  }
  return std::nullopt;
}

std::vector<std::string> splitCmdline(std::string_view cmdline) {
  std::vector<std::string> args;
  size_t pos = 0;
  while (pos < cmdline.size()) {
    size_t end = cmdline.find('\0', pos);
    if (end == std::string_view::npos) end = cmdline.size();
    // Empty arguments are kept: "a\0\0b\0" gives "a", "" and "b". The final NUL adds nothing,
    // since pos then equals the size.
    args.emplace_back(cmdline.substr(pos, end - pos));
    pos = end + 1;
  }
  return args;
}

std::string cgroupPath(std::string_view file) {
  std::string systemd;
  size_t pos = 0;
  while (pos < file.size()) {
    size_t end = file.find('\n', pos);
    if (end == std::string_view::npos) end = file.size();
    const std::string_view line = file.substr(pos, end - pos);
    pos = end + 1;
    // hierarchy-id:controllers:path
    const size_t a = line.find(':');
    if (a == std::string_view::npos) continue;
    const size_t b = line.find(':', a + 1);
    if (b == std::string_view::npos) continue;
    const std::string_view id = line.substr(0, a), controllers = line.substr(a + 1, b - a - 1);
    if (id == "0" && controllers.empty()) return std::string(line.substr(b + 1));
    // Only remembered, because a "0::" line may still follow and takes precedence.
    if (controllers == "name=systemd") systemd = std::string(line.substr(b + 1));
  }
  return systemd;
}

std::string flatpakInfoName(std::string_view text) {
  bool inApplication = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.starts_with('[')) {
      inApplication = line == "[Application]";
      continue;
    }
    if (inApplication && line.starts_with("name=")) return std::string(line.substr(5));
  }
  return {};
}

}  // namespace app::detect::sys
