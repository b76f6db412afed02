/*
 * Reads child processes, stat fields and remote socket ends from a process tree below one root
 * folder, held open as a descriptor. Endpoints come from matching the socket inodes among a
 * process's descriptors against a table kept per network namespace. The process scan and the
 * tables are filled once and then reused, so later answers reflect the first reading. The methods
 * also share two scratch buffers, so one instance must not be used by two threads at once.
 */
#include "proc_poll.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <utility>

#include "sock_diag.h"

namespace app::detect::sys {
namespace {

// The whole name must be a number: "12a", "." and values beyond int32_t give none. Zero passes
// because it is a valid descriptor; numericEntriesAt drops it for pids.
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
    // Trailing blanks leave an empty token, which fails to parse and adds nothing: "12 40 \n"
    // gives 12 and 40.
    auto [p, ec] = std::from_chars(text.data() + pos, text.data() + end, v);
    if (ec == std::errc() && p == text.data() + end && v > 0) out.push_back(v);
    pos = end;
  }
}

// Calls `entry(folderFd, name)` for each entry of the folder `relative`
// under `rootFd`; false when it cannot be opened. The entries come straight
// from the kernel: opendir would add a stat and a flags call per folder,
// and a poll opens two folders per process.
template <typename Entry>
bool forEachEntry(int rootFd, const std::string& relative, std::vector<char>& buffer,
                  Entry&& entry) {
  const int fd = ::openat(rootFd, relative.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  // The caller lends the buffer so that it is allocated once. `entry` must not list another folder
  // through the same buffer, since that would overwrite the records still to be visited.
  if (buffer.empty()) buffer.resize(32768);
  for (;;) {
    const ssize_t n = ::getdents64(fd, buffer.data(), buffer.size());
    // Zero is the end of the folder and a negative value an error; both stop the listing, so true
    // only means that the folder was opened.
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const dirent64*>(buffer.data() + at);
      entry(fd, e->d_name);
      // Records vary in length with the name, so the next one is found through d_reclen.
      at += e->d_reclen;
    }
  }
  ::close(fd);
  return true;
}

}  // namespace

// root_ must be declared before rootFd_, which is opened from it. If the open fails, rootFd_ is -1
// and later lookups of relative paths fail too.
ProcPoll::ProcPoll(std::string root, OwnTables own)
    : root_(std::move(root)),
      rootFd_(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
      own_(own) {}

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
std::vector<int32_t> ProcPoll::numericEntriesAt(const std::string& relative) {
  std::vector<int32_t> out;
  forEachEntry(rootFd_, relative, entries_, [&](int, const char* name) {
    if (auto n = numericName(name); n && *n > 0) out.push_back(*n);
  });
  std::sort(out.begin(), out.end());
  return out;
}

std::optional<StatFields> ProcPoll::stat(int32_t pid) {
  if (!readAt(std::to_string(pid) + "/stat", buffer_)) return std::nullopt;
  return parseStat(buffer_);
}

// Every thread has to be visited, because a children file lists only the children of its own task.
std::vector<int32_t> ProcPoll::childrenFromTasks(int32_t pid, bool& unsupported) {
  std::vector<int32_t> out;
  const std::string taskDir = std::to_string(pid) + "/task/";
  for (int32_t tid : numericEntriesAt(taskDir)) {
    if (!readAt(taskDir + std::to_string(tid) + "/children", buffer_)) {
      // A listed task without a children file: the kernel has none, unless
      // this poll already read one (then the task has just ended).
      if (!taskChildrenSupported_) {
        // Here `!` tests whether the optional is unset, not whether it holds false; childPids does
        // not call this once it is false.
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
    // One pass groups all processes by parent, and later calls only look up the result. Pids come
    // in ascending order, so each list of children is ascending too.
    for (int32_t p : numericEntriesAt(".")) {
      if (auto s = stat(p)) childrenByParent_[s->ppid].push_back(p);
    }
  }
  // Static because the function returns a reference, which must outlive the call.
  static const std::vector<int32_t> kNone;
  auto it = childrenByParent_.find(pid);
  return it == childrenByParent_.end() ? kNone : it->second;
}

std::vector<int32_t> ProcPoll::childPids(int32_t pid) {
  // Unset means not yet known and is tried like true; false goes straight to the scan. A process
  // with no listed tasks leaves it unset, so the next call tries again.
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
  char target[64];
  forEachEntry(rootFd_, std::to_string(pid) + "/fd", entries_, [&](int dirFd, const char* name) {
    const auto fd = numericName(name);
    if (!fd) return;
    // readlinkat adds no terminator, and a result that fills the buffer may be cut off, so it is
    // refused. The shortest valid link, "socket:[7]", has 10 bytes.
    const ssize_t n = ::readlinkat(dirFd, name, target, sizeof target);
    // "socket:[INODE]"
    if (n < 10 || static_cast<size_t>(n) >= sizeof target) return;
    const std::string_view link(target, static_cast<size_t>(n));
    if (!link.starts_with("socket:[") || link.back() != ']') return;
    uint64_t inode = 0;
    // Parses from after the 8 characters of "socket:[" up to the closing bracket, and all of it
    // must be digits.
    auto [p, ec] = std::from_chars(link.data() + 8, link.data() + link.size() - 1, inode);
    if (ec == std::errc() && p == link.data() + link.size() - 1) found.emplace_back(*fd, inode);
  });
  // Orders by descriptor number, as the kernel's listing order is not relied on.
  std::sort(found.begin(), found.end());
  std::vector<uint64_t> inodes;
  inodes.reserve(found.size());
  for (const auto& [fd, inode] : found) inodes.push_back(inode);
  return inodes;
}

std::string ProcPoll::linkAt(const std::string& relative) const {
  char link[64];
  const ssize_t n = ::readlinkat(rootFd_, relative.c_str(), link, sizeof link);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof link) return {};
  return std::string(link, static_cast<size_t>(n));
}

SocketTable ProcPoll::ownNamespaceTables(const std::string& pidDir) {
  SocketTable table;
  for (const Transport t : {Transport::tcp, Transport::udp}) {
    // Each protocol falls back separately: TCP may come from the dump while UDP is read from the
    // text files.
    if (auto dumped = dumpSocketTable(t)) {
      table.merge(*dumped);
    } else {
      addSocketTablesAt(rootFd_, pidDir + "/net", t, buffer_, table);
    }
  }
  return table;
}

std::vector<Endpoint> ProcPoll::remoteEndpoints(int32_t pid) {
  std::vector<Endpoint> out;
  const auto inodes = socketInodes(pid);
  // Returning here spares a process without sockets the namespace lookup and possibly a table
  // reading.
  if (inodes.empty()) return out;
  const std::string pidDir = std::to_string(pid);
  // Processes of one namespace share one reading; a process whose
  // namespace cannot be named gets a reading of its own.
  std::string key = linkAt(pidDir + "/ns/net");
  const bool named = !key.empty();
  if (!named) key = "pid:" + pidDir;
  auto it = tables_.find(key);
  if (it == tables_.end()) {
    // The dump's socket is made in the calling thread's namespace, which can differ from that of
    // the process's main thread, hence thread-self.
    if (named && own_ == OwnTables::dump && !ownNamespace_) ownNamespace_ = linkAt("thread-self/ns/net");
    const bool own = named && own_ == OwnTables::dump && key == ownNamespace_;
    it = tables_
             .emplace(std::move(key), own ? ownNamespaceTables(pidDir)
                                          : loadSocketTablesAt(rootFd_, pidDir + "/net", buffer_))
             .first;
  }
  // Inodes missing from the table have no usable remote end and are skipped. Two descriptors for
  // one socket yield its endpoint twice.
  for (uint64_t inode : inodes) {
    if (auto e = it->second.find(inode); e != it->second.end()) out.push_back(endpointOf(e->second));
  }
  return out;
}

}  // namespace app::detect::sys
