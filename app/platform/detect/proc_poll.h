// One poll's reading of /proc: children of a process and the remote ends of
// its sockets. Caches live for one poll: the socket tables of each network
// namespace are read at most once, and the fallback scan of every process's
// parent at most once. The root is a parameter so tests and benchmarks can
// point it at a fixture tree.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/detect/endpoint.h"
#include "platform/detect/proc_files.h"
#include "platform/detect/socket_table.h"

namespace app::detect::sys {

class ProcPoll {
 public:
  explicit ProcPoll(std::string root = "/proc");
  ~ProcPoll();
  ProcPoll(const ProcPoll&) = delete;
  ProcPoll& operator=(const ProcPoll&) = delete;

  // Direct children, from /proc/<pid>/task/*/children, or, where the kernel
  // has no such files, from one scan of every /proc/<n>/stat; empty on any
  // failure.
  std::vector<int32_t> childPids(int32_t pid);

  // The remote ends of the process's sockets, in descriptor order: each
  // descriptor that is a socket is looked up in the socket tables of the
  // process's own network namespace. Two descriptors of one socket give
  // two entries. Descriptors that cannot be read contribute nothing.
  std::vector<Endpoint> remoteEndpoints(int32_t pid);

  // The inodes of the process's socket descriptors, in descriptor order.
  std::vector<uint64_t> socketInodes(int32_t pid);

  std::optional<StatFields> stat(int32_t pid);

  // How many namespaces' tables this poll read (for tests).
  size_t tablesRead() const { return tables_.size(); }

 private:
  std::vector<int32_t> childrenFromTasks(int32_t pid, bool& unsupported);
  const std::vector<int32_t>& childrenFromScan(int32_t pid);

  // Reads relative to the open root: one path lookup less per file, which
  // matters with thousands of descriptors.
  bool readAt(const std::string& relative, std::string& out) const;
  std::vector<int32_t> numericEntriesAt(const std::string& relative) const;

  std::string root_;
  int rootFd_ = -1;
  std::string buffer_;
  std::optional<bool> taskChildrenSupported_;
  bool scanned_ = false;
  std::unordered_map<int32_t, std::vector<int32_t>> childrenByParent_;
  std::map<std::string, SocketTable> tables_;
};

}  // namespace app::detect::sys
