/*
 * Decides by a file lock which copy is first, and carries requests from later copies to it over a
 * local socket. The first copy calls tryLock and then listen, after which serve answers each
 * connection from the event loop. A later copy, whose tryLock failed, goes through forward, which
 * repeats askOnce until a reply or the deadline. That side uses plain blocking sockets and poll,
 * so it works without an event loop. One connection carries one request line and at most one
 * reply.
 */
#include "main/shellapp/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QLocalSocket>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace app::shellapp {

namespace {

// A folder that is ours and that nobody else may write to.
bool safeFolder(const std::string& path) {
  // lstat does not follow a symbolic link, so a link to a good folder is refused as well.
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Waits for `fd` to become readable or writable; false on time-out.
bool waitFor(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    // The time left is worked out afresh on each pass, so a poll interrupted by a signal does not
    // extend the wait.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return false;
  }
}

// One exchange with the first copy; false when it did not answer "ok".
bool askOnce(const std::string& path, const std::string& request,
             std::chrono::steady_clock::time_point deadline) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path needs room for its closing null: with a 108-byte sun_path, 107 characters is the
  // longest that fits.
  if (path.size() >= sizeof(addr.sun_path)) {
    ::close(fd);
    return false;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  if (ok) {
    // MSG_NOSIGNAL makes a peer that has gone a failed send; otherwise SIGPIPE could end this
    // process.
    ok = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
         static_cast<ssize_t>(request.size());
  }
  std::string reply;
  while (ok && reply.find('\n') == std::string::npos && waitFor(fd, POLLIN, deadline)) {
    char buf[16];
    const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
    // A peer that closes without answering ends the wait here, and the incomplete reply then fails
    // the comparison below.
    if (n <= 0) break;
    reply.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return ok && reply == SingleInstance::kOk;
}

}  // namespace

std::optional<std::string> SingleInstance::runtimeFolder() {
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg && safeFolder(xdg)) {
    return std::string(xdg);
  }
  const std::string fallback = "/tmp/korvanelle-" + std::to_string(::getuid());
  ::mkdir(fallback.c_str(), 0700);
  // The result of mkdir is not needed: a folder left from an earlier run is fine if it passes this
  // check, and a failed creation does not pass.
  if (!safeFolder(fallback)) return std::nullopt;
  return fallback;
}

SingleInstance::SingleInstance(std::string folder, QObject* parent)
    : QObject(parent), folder_(std::move(folder)) {
  connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::serve);
}

SingleInstance::~SingleInstance() {
  // Closing the server removes its socket file, so it comes before the lock is released. In the
  // other order it could delete the file of the next first copy.
  server_.close();
  if (lockFd_ >= 0) ::close(lockFd_);
}

bool SingleInstance::tryLock() {
  if (lockFd_ >= 0) return true;
  // Close-on-exec: the service started later must not hold our lock.
  const int fd = ::open(lockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  // The lock lasts as long as this open file does, which is why the descriptor is kept in lockFd_
  // and not closed on success.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  lockFd_ = fd;
  return true;
}

bool SingleInstance::forwardOpen(std::chrono::milliseconds timeout) const {
  return forward(kOpen, timeout);
}

bool SingleInstance::forwardOpenRoute(const std::string& route,
                                      std::chrono::milliseconds timeout) const {
  const std::string request = kOpenRoute + route + "\n";
  // The prefix takes 11 bytes and the newline 1, so a route of 500 bytes just fits in 512. A
  // newline inside the route would end the request early.
  if (route.find('\n') != std::string::npos || request.size() > kMaxLine) return false;
  return forward(request, timeout);
}

bool SingleInstance::forward(const std::string& request, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (askOnce(socketPath(), request, deadline)) return true;
    // The first copy holds the lock but may not listen yet.
    ::usleep(50'000);
  }
  return false;
}

bool SingleInstance::listen() {
  if (lockFd_ < 0) return false;
  // We hold the lock: any socket file left there is a dead copy's.
  QLocalServer::removeServer(QString::fromStdString(socketPath()));
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  return server_.listen(QString::fromStdString(socketPath()));
}

void SingleInstance::serve() {
  while (QLocalSocket* peer = server_.nextPendingConnection()) {
    connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
    connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
      if (!peer->canReadLine()) {
        // Nothing but one short line is ever sent.
        if (peer->bytesAvailable() > kMaxLine) peer->abort();
        return;
      }
      const QByteArray line = peer->readLine(kMaxLine + 1);
      if (line == kOpen) {
        // The signal goes out before the reply, so directly connected slots have finished when the
        // later copy reads "ok".
        emit openRequested();
        peer->write(kOk);
        peer->flush();
      } else if (line.startsWith(kOpenRoute) && line.endsWith('\n')) {
        // Cuts off the prefix and the newline: "open-route settings:logs\n" is passed on as
        // "settings:logs".
        emit openRouteRequested(
            QString::fromUtf8(line.mid(qsizetype(std::strlen(kOpenRoute))).chopped(1)));
        peer->write(kOk);
        peer->flush();
      }
      // An unknown line gets no reply, only this disconnect, which the sender counts as a failed
      // attempt.
      peer->disconnectFromServer();
    });
  }
}

}  // namespace app::shellapp
