/*
 * Serves scripted connections from one background thread: the loop accepts a connection, takes the
 * oldest queued script, runs it and closes the descriptor once it returns. The queue is shared
 * with the test's thread under mu_, while the stop and concurrency flags are atomics. A frame on
 * the wire is a four-byte big-endian length followed by the body.
 */
#include "core/testing/fake_peer.h"

#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace app::testing {

FakePeer::FakePeer(const std::string& name) {
  char tmpl[] = "/tmp/kvpeer-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp");
  dir_ = tmpl;
  path_ = dir_ + "/" + name;
  listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The zeroed addr and the byte held back keep sun_path terminated; a path that is too long would
  // be cut.
  std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listenFd_, 16) != 0) {
    throw std::runtime_error("bind/listen " + path_);
  }
  // Started last, since the loop polls listenFd_ at once and needs it bound and listening.
  thread_ = std::thread([this] { loop(); });
}

FakePeer::~FakePeer() {
  stopping_ = true;
  // Joining comes before the close so that the loop never polls a closed descriptor; it also waits
  // for scripts still running.
  thread_.join();
  ::close(listenFd_);
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

void FakePeer::then(Script script) {
  std::lock_guard<std::mutex> lock(mu_);
  scripts_.push_back(std::move(script));
}

void FakePeer::loop() {
  std::vector<int> held;
  std::vector<std::thread> running;
  while (!stopping_) {
    pollfd p{listenFd_, POLLIN, 0};
    // The 20 ms limit lets the loop look at stopping_ again when nobody connects.
    if (::poll(&p, 1, 20) <= 0) continue;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++accepted_;
    Script script;
    {
      // The lock covers only the queue, so a running script may itself call then() without
      // deadlock.
      std::lock_guard<std::mutex> lock(mu_);
      if (!scripts_.empty()) {
        script = std::move(scripts_.front());
        scripts_.pop_front();
      }
    }
    if (script && concurrent_) {
      running.emplace_back([fd, script = std::move(script)] {
        script(fd);
        ::close(fd);
      });
    } else if (script) {
      script(fd);
      ::close(fd);
    } else {
      held.push_back(fd);
    }
  }
  for (auto& t : running) t.join();
  for (int fd : held) ::close(fd);
}

std::optional<std::string> FakePeer::readFrame(int fd) {
  auto readAll = [&](size_t n) -> std::optional<std::string> {
    std::string buf(n, '\0');
    size_t got = 0;
    while (got < n) {
      ssize_t r = ::read(fd, buf.data() + got, n - got);
      // End of stream or an error partway gives nullopt too, so a cut frame looks like none.
      if (r <= 0) return std::nullopt;
      got += static_cast<size_t>(r);
    }
    return buf;
  };
  auto prefix = readAll(4);
  if (!prefix) return std::nullopt;
  // Without the unsigned step a byte such as 0xFF could sign-extend and spoil the higher bytes of
  // the length.
  auto b = [&](int i) { return static_cast<uint32_t>(static_cast<unsigned char>((*prefix)[i])); };
  uint32_t len = (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
  return readAll(len);
}

void FakePeer::writeRaw(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of SIGPIPE; the
    // remaining bytes are then dropped silently.
    ssize_t w = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (w <= 0) return;
    done += static_cast<size_t>(w);
  }
}

std::string FakePeer::prefix(uint32_t n) {
  std::string p(4, '\0');
  p[0] = static_cast<char>(n >> 24);
  p[1] = static_cast<char>(n >> 16);
  p[2] = static_cast<char>(n >> 8);
  p[3] = static_cast<char>(n);
  return p;
}

void FakePeer::writeFrame(int fd, const std::string& body) {
  writeRaw(fd, prefix(static_cast<uint32_t>(body.size())) + body);
}

}  // namespace app::testing
