// Test clients of the service's Unix socket.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <string>

namespace testsock {

// Connects the stream socket `fd` to the Unix socket at `path` (cut to what
// sun_path holds, as the service's own listener refuses longer ones); what
// connect(2) returns: 0, or -1 with errno set.
inline int connect_unix(int fd, const std::string& path) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  return ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
}

}  // namespace testsock
