#include "proc_poll.h"

#include <dirent.h>

#include <algorithm>
#include <charconv>
#include <utility>

namespace app::detect::sys {
namespace {

std::optional<int32_t> numericName(const char* name) {
  int32_t v = 0;
  const char* end = name;
  while (*end) ++end;
  if (end == name) return std::nullopt;
  auto [p, ec] = std::from_chars(name, end, v);
  if (ec != std::errc() || p != end || v <= 0) return std::nullopt;
  return v;
}

// Numeric entries of a directory, in ascending order.
std::vector<int32_t> numericEntries(const std::string& dir) {
  std::vector<int32_t> out;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    if (auto n = numericName(e->d_name)) out.push_back(*n);
  }
  ::closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

void appendPids(std::string_view text, std::vector<int32_t>& out) {
  size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\n')) ++pos;
    size_t end = pos;
    while (end < text.size() && text[end] != ' ' && text[end] != '\n') ++end;
    int32_t v = 0;
    auto [p, ec] = std::from_chars(text.data() + pos, text.data() + end, v);
    if (ec == std::errc() && p == text.data() + end && v > 0) out.push_back(v);
    pos = end;
  }
}

}  // namespace

ProcPoll::ProcPoll(std::string root) : root_(std::move(root)) {}

std::optional<StatFields> ProcPoll::stat(int32_t pid) {
  if (!readWholeFile(root_ + "/" + std::to_string(pid) + "/stat", buffer_)) return std::nullopt;
  return parseStat(buffer_);
}

std::vector<int32_t> ProcPoll::childrenFromTasks(int32_t pid, bool& unsupported) {
  std::vector<int32_t> out;
  const std::string taskDir = root_ + "/" + std::to_string(pid) + "/task";
  for (int32_t tid : numericEntries(taskDir)) {
    if (!readWholeFile(taskDir + "/" + std::to_string(tid) + "/children", buffer_)) {
      // A listed task without a children file: the kernel has none, unless
      // this poll already read one (then the task has just ended).
      if (!taskChildrenSupported_) {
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
    scanned_ = true;
    for (int32_t p : numericEntries(root_)) {
      if (auto s = stat(p)) childrenByParent_[s->ppid].push_back(p);
    }
  }
  static const std::vector<int32_t> kNone;
  auto it = childrenByParent_.find(pid);
  return it == childrenByParent_.end() ? kNone : it->second;
}

std::vector<int32_t> ProcPoll::childPids(int32_t pid) {
  if (taskChildrenSupported_.value_or(true)) {
    bool unsupported = false;
    auto children = childrenFromTasks(pid, unsupported);
    if (!unsupported) return children;
    taskChildrenSupported_ = false;
  }
  return childrenFromScan(pid);
}

std::vector<uint64_t> ProcPoll::socketInodes(int32_t pid) {
  const std::string fdDir = root_ + "/" + std::to_string(pid) + "/fd";
  std::vector<uint64_t> inodes;
  for (int32_t fd : numericEntries(fdDir)) {
    auto target = readLink(fdDir + "/" + std::to_string(fd));
    if (!target || !target->starts_with("socket:[") || target->back() != ']') continue;
    uint64_t inode = 0;
    const char* first = target->data() + 8;
    const char* last = target->data() + target->size() - 1;
    auto [p, ec] = std::from_chars(first, last, inode);
    if (ec == std::errc() && p == last) inodes.push_back(inode);
  }
  return inodes;
}

std::vector<Endpoint> ProcPoll::remoteEndpoints(int32_t pid) {
  std::vector<Endpoint> out;
  const auto inodes = socketInodes(pid);
  if (inodes.empty()) return out;
  const std::string pidDir = root_ + "/" + std::to_string(pid);
  // Processes of one namespace share one reading; a process whose
  // namespace cannot be named gets a reading of its own.
  std::string key = readLink(pidDir + "/ns/net").value_or("pid:" + std::to_string(pid));
  auto it = tables_.find(key);
  if (it == tables_.end()) it = tables_.emplace(key, loadSocketTables(pidDir + "/net")).first;
  for (uint64_t inode : inodes) {
    if (auto e = it->second.find(inode); e != it->second.end()) out.push_back(e->second);
  }
  return out;
}

}  // namespace app::detect::sys
