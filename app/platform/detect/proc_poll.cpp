/*
 * Answers questions about processes from a /proc-like tree, opening paths relative to one root
 * descriptor. Children come from per-task files until a listed task proves to lack one, after
 * which a single scan of all stat files serves the remaining calls. Remote endpoints come from
 * joining a process's socket inodes with the socket tables of its namespace. The methods share
 * buffer_, which each read overwrites, so text must be parsed before the next read.
 */
#include "platform/detect/proc_poll.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <utility>

namespace app::detect::sys {
namespace {

// Accepts a name only if all of it is a number that fits, so ".", ".." and "12x" give none. Zero
// passes because 0 is a valid descriptor; numericEntriesAt filters it out for process and task
// ids.
std::optional<int32_t> numericName(const char* name) {
  int32_t v = 0;
  const char* end = name;
  while (*end) ++end;
  if (end == name) return std::nullopt;
  auto [p, ec] = std::from_chars(name, end, v);
  if (ec != std::errc() || p != end || v < 0) return std::nullopt;
  return v;
}

void appendPids(std::string_view text, std::vector<int32_t>& out) {
  size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\n')) ++pos;
    size_t end = pos;
    while (end < text.size() && text[end] != ' ' && text[end] != '\n') ++end;
    int32_t v = 0;
    auto [p, ec] = std::from_chars(text.data() + pos, text.data() + end, v);
    // After trailing blanks pos and end meet, and from_chars reports an error for the empty range,
    // so "11 12 " adds just 11 and 12.
    if (ec == std::errc() && p == text.data() + end && v > 0) out.push_back(v);
    pos = end;
  }
}

}  // namespace

// root_ is declared before rootFd_ and so is initialised first, which the open relies on. If it
// fails, rootFd_ is -1 and later relative opens fail too, giving empty results.
ProcPoll::ProcPoll(std::string root)
    : root_(std::move(root)),
      rootFd_(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

ProcPoll::~ProcPoll() {
  if (rootFd_ >= 0) ::close(rootFd_);
}

bool ProcPoll::readAt(const std::string& relative, std::string& out) const {
  const int fd = ::openat(rootFd_, relative.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = readWholeDescriptor(fd, out);
  ::close(fd);
  return ok;
}

// Numeric entries of a folder under the root, in ascending order.
std::vector<int32_t> ProcPoll::numericEntriesAt(const std::string& relative) const {
  std::vector<int32_t> out;
  const int fd = ::openat(rootFd_, relative.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return out;
  DIR* d = ::fdopendir(fd);
  // On success the stream owns fd and closedir closes it; only on failure must it be closed by
  // hand.
  if (!d) {
    ::close(fd);
    return out;
  }
  while (dirent* e = ::readdir(d)) {
    if (auto n = numericName(e->d_name); n && *n > 0) out.push_back(*n);
  }
  ::closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

std::optional<StatFields> ProcPoll::stat(int32_t pid) {
  if (!readAt(std::to_string(pid) + "/stat", buffer_)) return std::nullopt;
  return parseStat(buffer_);
}

std::vector<int32_t> ProcPoll::childrenFromTasks(int32_t pid, bool& unsupported) {
  std::vector<int32_t> out;
  const std::string taskDir = std::to_string(pid) + "/task/";
  for (int32_t tid : numericEntriesAt(taskDir)) {
    if (!readAt(taskDir + std::to_string(tid) + "/children", buffer_)) {
      // A listed task without a children file: the kernel has none, unless
      // this poll already read one (then the task has just ended).
      if (!taskChildrenSupported_) {
        // Told apart from an empty result, so that childPids can switch to the scan instead of
        // reporting no children.
        unsupported = true;
        return {};
      }
      continue;
    }
    taskChildrenSupported_ = true;
    appendPids(buffer_, out);
  }
  return out;
}

const std::vector<int32_t>& ProcPoll::childrenFromScan(int32_t pid) {
  if (!scanned_) {
    // Set before the loop, so even a scan that finds nothing is not repeated.
    scanned_ = true;
    for (int32_t p : numericEntriesAt(".")) {
      if (auto s = stat(p)) childrenByParent_[s->ppid].push_back(p);
    }
  }
  static const std::vector<int32_t> kNone;
  auto it = childrenByParent_.find(pid);
  return it == childrenByParent_.end() ? kNone : it->second;
}

std::vector<int32_t> ProcPoll::childPids(int32_t pid) {
  // Not yet known counts as supported. A process without listed tasks returns an empty list and
  // leaves the question open for the next call.
  if (taskChildrenSupported_.value_or(true)) {
    bool unsupported = false;
    auto children = childrenFromTasks(pid, unsupported);
    if (!unsupported) return children;
    taskChildrenSupported_ = false;
  }
  return childrenFromScan(pid);
}

std::vector<uint64_t> ProcPoll::socketInodes(int32_t pid) {
  std::vector<std::pair<int32_t, uint64_t>> found;
  const int dirFd = ::openat(rootFd_, (std::to_string(pid) + "/fd").c_str(),
                             O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return {};
  DIR* d = ::fdopendir(dirFd);
  if (!d) {
    ::close(dirFd);
    return {};
  }
  char target[64];
  while (dirent* e = ::readdir(d)) {
    const auto fd = numericName(e->d_name);
    if (!fd) continue;
    const ssize_t n = ::readlinkat(::dirfd(d), e->d_name, target, sizeof target);
    // "socket:[INODE]"
    if (n < 10 || static_cast<size_t>(n) >= sizeof target) continue;
    const std::string_view link(target, static_cast<size_t>(n));
    if (!link.starts_with("socket:[") || link.back() != ']') continue;
    uint64_t inode = 0;
    auto [p, ec] = std::from_chars(link.data() + 8, link.data() + link.size() - 1, inode);
    if (ec == std::errc() && p == link.data() + link.size() - 1) found.emplace_back(*fd, inode);
  }
  ::closedir(d);
  // readdir promises no order. Sorting the pairs puts descriptor 4 before 10, by number and not by
  // name.
  std::sort(found.begin(), found.end());
  std::vector<uint64_t> inodes;
  inodes.reserve(found.size());
  for (const auto& [fd, inode] : found) inodes.push_back(inode);
  return inodes;
}

std::vector<Endpoint> ProcPoll::remoteEndpoints(int32_t pid) {
  std::vector<Endpoint> out;
  const auto inodes = socketInodes(pid);
  // A process without sockets ends here, before any table is read for it.
  if (inodes.empty()) return out;
  const std::string pidDir = std::to_string(pid);
  // Processes of one namespace share one reading; a process whose
  // namespace cannot be named gets a reading of its own.
  char link[64];
  const ssize_t n = ::readlinkat(rootFd_, (pidDir + "/ns/net").c_str(), link, sizeof link);
  std::string key = n > 0 && static_cast<size_t>(n) < sizeof link
                        ? std::string(link, static_cast<size_t>(n))
                        : "pid:" + pidDir;
  auto it = tables_.find(key);
  if (it == tables_.end()) {
    // An empty table is stored too, so a namespace whose files gave no rows is not read again in
    // this poll.
    it = tables_.emplace(std::move(key), loadSocketTablesAt(rootFd_, pidDir + "/net", buffer_)).first;
  }
  for (uint64_t inode : inodes) {
    // Inodes without a row, such as listeners, are passed over.
    if (auto e = it->second.find(inode); e != it->second.end()) out.push_back(endpointOf(e->second));
  }
  return out;
}

}  // namespace app::detect::sys
