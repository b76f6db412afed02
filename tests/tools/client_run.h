// Runs the zr-client built beside the test (ZR_CLIENT_PATH) through the
// shell and collects what it prints, for the tests of the client against
// an in-process service (handler/testing/test_service.h).
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace client_test {

struct ClientRun {
  int status = -1;  // exit status; -1 when it did not exit normally
  std::string out;  // standard output
};

// "zr-client --socket SOCKET --timeout-ms TIMEOUT_MS ARGS"; `args` is shell
// text, so quoted words stay whole.
inline ClientRun run_client(const std::string& socket, int timeout_ms, const std::string& args) {
  const std::string cmd = std::string(ZR_CLIENT_PATH) + " --socket " + socket + " --timeout-ms " +
                          std::to_string(timeout_ms) + " " + args;
  ClientRun r;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return r;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  const int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

}  // namespace client_test
