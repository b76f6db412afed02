// Raw ICMP sockets read with the kernel's receive time stamps, for the lab's
// packet tools (zr-echo-delay answers echoes, zr-ping-stamps times ping's).
// A stamp is taken when the packet enters the namespace's stack, so how late
// the reading thread wakes up never shows in it. Header-only so that each
// tool stays one file; the parsing is tested without a socket.
#pragma once

#include <linux/errqueue.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

namespace zr::lab {

inline int64_t clock_ns(clockid_t clock) {
  timespec t{};
  ::clock_gettime(clock, &t);
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The receive stamp in a message's control data, in nanoseconds of
// CLOCK_REALTIME: SCM_TIMESTAMPNS, else the software stamp of
// SCM_TIMESTAMPING; 0 when the message carries neither.
inline int64_t control_stamp_ns(const msghdr& mh) {
  int64_t found = 0;
  for (cmsghdr* c = CMSG_FIRSTHDR(&mh); c != nullptr; c = CMSG_NXTHDR(const_cast<msghdr*>(&mh), c)) {
    if (c->cmsg_level != SOL_SOCKET) continue;
    timespec t{};
    if (c->cmsg_type == SCM_TIMESTAMPNS && c->cmsg_len >= CMSG_LEN(sizeof t)) {
      std::memcpy(&t, CMSG_DATA(c), sizeof t);
      return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    }
    if (c->cmsg_type == SCM_TIMESTAMPING && c->cmsg_len >= CMSG_LEN(sizeof(scm_timestamping))) {
      std::memcpy(&t, CMSG_DATA(c), sizeof t);  // ts[0]: the software stamp
      if (t.tv_sec != 0 || t.tv_nsec != 0) found = static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    }
  }
  return found;
}

// An ICMP echo request (type 8) or reply (type 0) of code 0, as a raw IPv4
// socket delivers it: IP header first. The spans point into the datagram.
struct Echo {
  uint8_t type = 0;
  uint16_t id = 0;   // host order
  uint16_t seq = 0;  // host order
  in_addr src{};
  in_addr dst{};
  std::span<const uint8_t> icmp;     // header and payload
  std::span<const uint8_t> payload;  // after the 8-byte header
};

// nullopt for anything but a whole echo request or reply (other ICMP types,
// a bad IP header, a datagram shorter than its headers).
inline std::optional<Echo> parse_echo(std::span<const uint8_t> d) {
  if (d.size() < 20 || (d[0] >> 4) != 4) return std::nullopt;
  const size_t hl = size_t{d[0] & 0x0fu} * 4;
  if (hl < 20 || d.size() < hl + 8) return std::nullopt;
  const uint8_t type = d[hl];
  if ((type != 8 && type != 0) || d[hl + 1] != 0) return std::nullopt;
  Echo e;
  e.type = type;
  e.id = static_cast<uint16_t>((d[hl + 4] << 8) | d[hl + 5]);
  e.seq = static_cast<uint16_t>((d[hl + 6] << 8) | d[hl + 7]);
  std::memcpy(&e.src, &d[12], 4);
  std::memcpy(&e.dst, &d[16], 4);
  e.icmp = d.subspan(hl);
  e.payload = d.subspan(hl + 8);
  return e;
}

// A raw ICMP socket whose reads carry receive stamps; -1 (errno set) when
// it cannot be had (needs CAP_NET_RAW).
inline int open_stamped_icmp() {
  const int fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd < 0) return -1;
  const int on = 1;
  if (::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0) {
    const int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

struct Stamped {
  size_t size = 0;
  int64_t stamp_ns = 0;  // CLOCK_REALTIME
};

// Reads one datagram into `buf` (recvmsg with `flags`). A datagram without
// a stamp (the kernel gave none) gets the clock's time of the read. nullopt
// with errno on failure (EAGAIN with MSG_DONTWAIT and nothing queued).
inline std::optional<Stamped> receive_stamped(int fd, std::span<uint8_t> buf, int flags = 0) {
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(scm_timestamping)) + CMSG_SPACE(sizeof(timespec))];
  iovec iov{buf.data(), buf.size()};
  msghdr mh{};
  mh.msg_iov = &iov;
  mh.msg_iovlen = 1;
  mh.msg_control = control;
  mh.msg_controllen = sizeof control;
  const ssize_t n = ::recvmsg(fd, &mh, flags);
  if (n < 0) return std::nullopt;
  Stamped s;
  s.size = static_cast<size_t>(n);
  s.stamp_ns = control_stamp_ns(mh);
  if (s.stamp_ns == 0) s.stamp_ns = clock_ns(CLOCK_REALTIME);
  return s;
}

// Stopping on SIGTERM or SIGINT without a race: the signals stay blocked
// (in every thread started afterwards too) except inside wait_readable(),
// which unblocks them atomically for its wait only.
inline volatile sig_atomic_t stop_requested = 0;

// Installs the handler and blocks the signals; returns the mask to wait with.
inline sigset_t block_stop_signals() {
  struct sigaction sa{};
  sa.sa_handler = [](int) { stop_requested = 1; };
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);
  sigset_t stops, before;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  ::pthread_sigmask(SIG_BLOCK, &stops, &before);
  sigdelset(&before, SIGTERM);
  sigdelset(&before, SIGINT);
  return before;
}

// Waits until `fd` is readable (true), or a stop signal came or the wait
// failed (false).
inline bool wait_readable(int fd, const sigset_t& waiting_mask) {
  while (!stop_requested) {
    pollfd p{fd, POLLIN, 0};
    const int r = ::ppoll(&p, 1, nullptr, &waiting_mask);
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return false;
  }
  return false;
}

}  // namespace zr::lab
