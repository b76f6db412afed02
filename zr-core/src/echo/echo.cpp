/*
 * Sends ICMP echo requests over an unprivileged datagram socket and matches what comes back,
 * replies as well as routers' error reports. echo_exchange and icmp_echo_blocking both go through
 * run_exchange, which opens an EchoSocket, sends once and then alternates between draining
 * receive() and polling until the reply or the deadline. Inside the socket, reports_waiting_ links
 * send() and receive(): a failed call sets it, and receive() then reads the error queue before
 * ordinary datagrams. Addresses are kept in host byte order and converted where they meet a
 * sockaddr.
 */
#include "echo/echo.h"

#include <arpa/inet.h>
#include <errno.h>
#include <linux/errqueue.h>
#include <poll.h>
#include <time.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <limits>
#include <utility>

#include "echo/control.h"
#include "echo/fd.h"
#include "util/tick_path.h"

namespace zr::probe {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

// One's complement sum over big-endian 16-bit words. Carries above bit 15 are added back in at the
// low end: 0xffff + 0x0002 gives 0x10001, which folds to 0x0002, and the result is its complement
// 0xfffd.
uint16_t internet_checksum(std::span<const uint8_t> bytes) {
  uint64_t sum = 0;
  size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) sum += (uint32_t{bytes[i]} << 8) | bytes[i + 1];
  // An odd last byte counts as the high half of a word whose low half is zero.
  if (i < bytes.size()) sum += uint32_t{bytes[i]} << 8;
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<uint16_t>(~sum & 0xffff);
}

std::array<uint8_t, kEchoRequestSize> build_echo_request(uint16_t ident, uint16_t seq) {
  std::array<uint8_t, kEchoRequestSize> p{};
  p[0] = 8;
  p[1] = 0;
  p[4] = static_cast<uint8_t>(ident >> 8);
  p[5] = static_cast<uint8_t>(ident);
  p[6] = static_cast<uint8_t>(seq >> 8);
  p[7] = static_cast<uint8_t>(seq);
  std::memcpy(p.data() + 8, kEchoPayload, 16);
  // The checksum bytes are still zero here, as the sum requires. They must be filled in last,
  // because a change to any other byte afterwards would make the sum wrong.
  uint16_t sum = internet_checksum(p);
  p[2] = static_cast<uint8_t>(sum >> 8);
  p[3] = static_cast<uint8_t>(sum);
  return p;
}

// Tells whether an IPv4 header comes before the ICMP message and how long it is. A first byte of
// 0x45 means version 4 and 5 * 4 = 20 bytes, while a bare echo message starts with its type, 0 or
// 8, whose high nibble is 0. The result can reach 60 and is not checked against the datagram's
// size, so callers must do that before indexing.
size_t icmp_offset(std::span<const uint8_t> datagram) {
  if (datagram.empty() || (datagram[0] >> 4) != 4) return 0;
  return size_t{static_cast<uint8_t>(datagram[0] & 0x0f)} * 4;
}

bool is_echo_reply(std::span<const uint8_t> d, uint16_t ident, uint16_t seq) {
  size_t h = icmp_offset(d);
  if (d.size() < h + 8) return false;
  uint16_t got_seq = static_cast<uint16_t>((d[h + 6] << 8) | d[h + 7]);
  uint16_t got_id = static_cast<uint16_t>((d[h + 4] << 8) | d[h + 5]);
  return d[h] == 0 && got_id == ident && got_seq == seq;
}

// Rounds down, so 1'999 ns gives 1. Zero and negative times give 0, and anything beyond 32 bits of
// microseconds, about 71 minutes, stays at the maximum instead of wrapping.
uint32_t rtt_micros(std::chrono::nanoseconds elapsed) {
  if (elapsed.count() <= 0) return 0;
  uint64_t us = static_cast<uint64_t>(elapsed.count()) / 1000;
  return us > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                   : static_cast<uint32_t>(us);
}

// Converts whole seconds and the remainder separately before adding them: 1.5 s becomes (1 + 0.5)
// * 1000 = 1500.
float rtt_millis(std::chrono::nanoseconds elapsed) {
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  auto nanos = elapsed - secs;
  return (static_cast<float>(secs.count()) +
          static_cast<float>(nanos.count()) / 1'000'000'000.0f) *
         1000.0f;
}

// Reads the realtime clock because the kernel's receive stamps use it too, so the two can be
// subtracted.
int64_t wall_ns() {
  timespec t{};
  ::clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Prefers the difference of the wall clock stamps, which leaves out the time until this process
// woke up. The wall clock can be set in between, so a difference that is negative or above `limit`
// is dropped for the steady clock: with a limit of 1 s, a difference of 5 s is not believed.
std::chrono::nanoseconds stamped_round_trip(int64_t sent_wall_ns, int64_t received_wall_ns,
                                            Clock::time_point sent_steady, std::chrono::nanoseconds limit) {
  const int64_t d = received_wall_ns - sent_wall_ns;
  if (d >= 0 && d <= limit.count()) return std::chrono::nanoseconds(d);
  return Clock::now() - sent_steady;
}

// On failure the returned socket holds no descriptor and `error`, if given, holds the errno; on
// success it is 0. The local Fd holds the descriptor until every step that can fail is done.
EchoSocket EchoSocket::open(int* error) {
  EchoSocket s;
  int ignored = 0;
  int& err = error ? *error : ignored;
  err = 0;
  Fd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP));
  if (fd.fd < 0) {
    err = errno;
    return s;
  }
  const int on = 1;
  // Without time stamps the round trip would include our wake-up; a socket
  // that cannot have them is still usable (receive() reads the clock).
  (void)::setsockopt(fd.fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
  // A router that ignores echo to itself still reports the requests it
  // cannot forward; without this the kernel drops those reports.
  (void)::setsockopt(fd.fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on);
  // Port 0 lets the kernel choose. For an ICMP datagram socket the port is the echo identifier,
  // which getsockname then reads back, so replies can be compared with id().
  sockaddr_in any = to_sockaddr(0, 0);
  if (::bind(fd.fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
    err = errno;
    return s;
  }
  sockaddr_in self{};
  socklen_t len = sizeof self;
  if (::getsockname(fd.fd, reinterpret_cast<sockaddr*>(&self), &len) != 0) {
    err = errno;
    return s;
  }
  s.id_ = ntohs(self.sin_port);
  // Hands the descriptor over and leaves -1 behind, so that it has one owner.
  s.fd_ = std::exchange(fd.fd, -1);
  return s;
}

EchoSocket::~EchoSocket() {
  if (fd_ >= 0) ::close(fd_);
}

// The source keeps -1, so its destructor closes nothing.
EchoSocket::EchoSocket(EchoSocket&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)), id_(o.id_), reports_waiting_(o.reports_waiting_) {}

EchoSocket& EchoSocket::operator=(EchoSocket&& o) noexcept {
  // Without this test a move onto itself would close the descriptor and then keep its number.
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
    id_ = o.id_;
    reports_waiting_ = o.reports_waiting_;
  }
  return *this;
}

// Returns 0 or the errno of the failed send, and EBADF for a socket that is not open. It tries at
// most twice.
ZR_TICK_PATH int EchoSocket::send(Ipv4 target, uint16_t seq) {
  if (fd_ < 0) return EBADF;
  auto request = build_echo_request(id_, seq);
  sockaddr_in to = to_sockaddr(target);
  auto once = [&] {
    return ::sendto(fd_, request.data(), request.size(), MSG_NOSIGNAL,
                    reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0
               ? errno
               : 0;
  };
  if (once() == 0) return 0;
  // A report that came since the last read leaves its error on the socket,
  // and the next call, this send, fails with it once (EHOSTUNREACH, or for
  // a "host administratively prohibited" report EACCES, which reads like a
  // refused socket).
  // That error is the report's, not this request's: its report waits on
  // the error queue, and the request goes out again. A failure of the send
  // itself fails again.
  reports_waiting_ = true;
  return once();
}

// Returns one report or datagram per call without blocking, so callers repeat it until it returns
// nothing. While reports_waiting_ is set the error queue goes first, and the flag is cleared only
// once that queue gives nothing more.
ZR_TICK_PATH std::optional<EchoReceived> EchoSocket::receive() {
  // At most a report and a datagram: a read fails with a report's error
  // only once, however many reports came.
  for (int round = 0; round < 2; ++round) {
    if (reports_waiting_) {
      if (auto r = receive_report(fd_)) return r;
      reports_waiting_ = false;
    }
    // A longer datagram is cut to this size, which does no harm: the fields read end at byte 68 at
    // the latest, after a 60-byte IPv4 header.
    uint8_t buf[256];
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
    sockaddr_in from{};
    iovec iov{buf, sizeof buf};
    msghdr mh{};
    mh.msg_name = &from;
    mh.msg_namelen = sizeof from;
    mh.msg_iov = &iov;
    mh.msg_iovlen = 1;
    mh.msg_control = control;
    mh.msg_controllen = sizeof control;
    ssize_t n;
    do {
      n = ::recvmsg(fd_, &mh, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n >= 0) {
      EchoReceived r;
      r.from = ntohl(from.sin_addr.s_addr);
      // After the call msg_controllen is the length the kernel filled in, so stale bytes behind it
      // are not parsed.
      const auto stamp = control_timestamp_ns(
          {reinterpret_cast<const uint8_t*>(control), std::min<size_t>(mh.msg_controllen, sizeof control)});
      // The fallback is the same clock read later, so it includes the delay until this call.
      r.stamp_ns = stamp ? *stamp : wall_ns();
      read_echo_fields({buf, static_cast<size_t>(n)}, r);
      return r;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) return std::nullopt;
    // Any other error is a report's: it waits on the error queue.
    reports_waiting_ = true;
  }
  return std::nullopt;
}

// Time exceeded counts with any code, and unreachable with any code but 4, so a port unreachable
// report counts as well.
bool is_route_report(const EchoReceived& r) {
  constexpr uint8_t kUnreachable = 3, kTimeExceeded = 11, kFragmentationNeeded = 4;
  return r.report && (r.report_type == kTimeExceeded ||
                      (r.report_type == kUnreachable && r.report_code != kFragmentationNeeded));
}

// Takes one entry off the socket's error queue, or returns nothing if the read fails, as it does
// when the queue is empty. An entry that is no ICMP report is still returned, with `report` false,
// so that the caller goes on to the next one.
std::optional<EchoReceived> receive_report(int fd) {
  uint8_t data[64];
  alignas(cmsghdr) char control[512];
  iovec iov{data, sizeof data};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  ssize_t n;
  do {
    n = ::recvmsg(fd, &msg, MSG_ERRQUEUE | MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return std::nullopt;
  EchoReceived r = read_report_entry(
      {reinterpret_cast<const uint8_t*>(control), std::min<size_t>(msg.msg_controllen, sizeof control)},
      {data, std::min<size_t>(static_cast<size_t>(n), sizeof data)});
  // Only the IP_RECVERR item is looked for in the control data, so the time is that of reading.
  r.stamp_ns = wall_ns();
  return r;
}

// Works in two steps: the control data says who reported what, and the quoted bytes say which
// request it was about. A report whose quote is too short or not an echo request still stands,
// only with quotes_echo false.
EchoReceived read_report_entry(std::span<const uint8_t> control, std::span<const uint8_t> quoted) {
  EchoReceived r;
  find_control_item(control, [&](const ControlItem& item) {
    // The extended error, then the address of the host that sent it.
    if (item.level != SOL_IP || item.type != IP_RECVERR ||
        item.payload.size() < sizeof(sock_extended_err) + sizeof(sockaddr_in)) {
      return false;
    }
    sock_extended_err ee;
    std::memcpy(&ee, item.payload.data(), sizeof ee);
    sockaddr_in off;
    std::memcpy(&off, item.payload.data() + sizeof ee, sizeof off);
    // Errors raised by the local stack have no router behind them; returning false lets the walk
    // go on to later items.
    if (ee.ee_origin != SO_EE_ORIGIN_ICMP || off.sin_family != AF_INET) return false;
    r.report = true;
    r.report_type = ee.ee_type;
    r.report_code = ee.ee_code;
    r.from = ntohl(off.sin_addr.s_addr);
    return true;
  });
  const size_t h = icmp_offset(quoted);
  // Type 8, not 0, since a report quotes the request that was sent. Checking for 8 bytes first
  // keeps the subtraction from wrapping below zero.
  if (r.report && quoted.size() >= 8 && quoted.size() - 8 >= h && quoted[h] == 8) {
    r.quotes_echo = true;
    r.id = static_cast<uint16_t>((quoted[h + 4] << 8) | quoted[h + 5]);
    r.seq = static_cast<uint16_t>((quoted[h + 6] << 8) | quoted[h + 7]);
  }
  return r;
}

// Leaves `r` untouched unless a whole 8-byte ICMP header of type 0 is there, so a caller has to
// look at echo_reply before the id and sequence number.
void read_echo_fields(std::span<const uint8_t> d, EchoReceived& r) {
  const size_t h = icmp_offset(d);
  if (d.size() >= 8 && d.size() - 8 >= h && d[h] == 0) {
    r.echo_reply = true;
    r.id = static_cast<uint16_t>((d[h + 4] << 8) | d[h + 5]);
    r.seq = static_cast<uint16_t>((d[h + 6] << 8) | d[h + 7]);
  }
}

namespace {

// What one exchange saw: code as in EchoOutcome, the send errno for
// SendFailed, the round trip for Reply.
struct Exchange {
  model::EchoStatus code = model::EchoStatus::NoReply;
  int send_errno = 0;
  std::chrono::nanoseconds elapsed{0};
};

Exchange run_exchange(Ipv4 target, uint16_t /*ident: the kernel substitutes the socket's id*/, uint16_t seq,
                      std::chrono::nanoseconds timeout) {
  // A negative timeout is treated as zero: the request is sent and nothing is waited for.
  if (timeout.count() < 0) timeout = std::chrono::nanoseconds::zero();
  int open_error = 0;
  EchoSocket s = EchoSocket::open(&open_error);
  // A refused socket is reported like a refused send; other set-up
  // failures stay "no reply", as they always were.
  if (!s.valid()) {
    if (icmp_refused(open_error)) return {model::EchoStatus::SendFailed, open_error, {}};
    return {};
  }

  // Both clocks are read before the send, so that either way of measuring covers the whole round
  // trip.
  const auto start = Clock::now();
  const int64_t sent = wall_ns();
  if (int e = s.send(target, seq); e != 0) return {model::EchoStatus::SendFailed, e, {}};
  if (timeout.count() == 0) return {};

  const auto deadline = start + timeout;
  for (;;) {
    // Drains everything queued before polling again. Reports, late replies to other sequence
    // numbers and replies from other hosts are dropped here, and they do not extend the deadline.
    while (auto got = s.receive()) {
      if (got->echo_reply && got->id == s.id() && got->seq == seq && got->from == target) {
        return {model::EchoStatus::Reply, 0, stamped_round_trip(sent, got->stamp_ns, start, timeout)};
      }
    }
    int wait = remaining_ms(deadline);
    if (wait == 0) return {};
    // poll also signals a pending error without being asked, so a report wakes the loop and the
    // next receive() takes it off the queue.
    pollfd p{s.fd(), POLLIN, 0};
    int r = ::poll(&p, 1, wait);
    // An interrupted wait starts over with the time that is left.
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return {};
  }
}

}  // namespace

// The second value depends on the status: microseconds for a reply, the errno for a failed send,
// otherwise 0.
EchoOutcome echo_exchange(Ipv4 target, uint16_t ident, uint16_t seq,
                          std::chrono::nanoseconds timeout) {
  Exchange x = run_exchange(target, ident, seq, timeout);
  switch (x.code) {
    case model::EchoStatus::Reply: return {model::EchoStatus::Reply, rtt_micros(x.elapsed)};
    case model::EchoStatus::SendFailed:
      return {model::EchoStatus::SendFailed, static_cast<uint32_t>(x.send_errno)};
    case model::EchoStatus::NoReply: break;
  }
  return {model::EchoStatus::NoReply, 0};
}

// A failed send and a missing reply look the same to the caller, namely no value.
std::optional<float> icmp_echo_blocking(Ipv4 target, uint16_t ident, uint16_t seq,
                                        std::chrono::nanoseconds timeout) {
  Exchange x = run_exchange(target, ident, seq, timeout);
  if (x.code != model::EchoStatus::Reply) return std::nullopt;
  return rtt_millis(x.elapsed);
}

bool icmp_refused(int error) { return error == EACCES || error == EPERM; }

uint16_t process_ident() { return static_cast<uint16_t>(::getpid() & 0xffff); }

// Tries to open an echo socket and returns a text only if permission is denied. Success and other
// failures, such as running out of descriptors, give nothing, because the group range would not
// explain them.
std::optional<std::string> icmp_permission_note() {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd >= 0) {
    ::close(fd);
    return std::nullopt;
  }
  if (errno != EACCES && errno != EPERM) return std::nullopt;
  // Stays in the message if the range cannot be read.
  std::string range = "?";
  std::ifstream in("/proc/sys/net/ipv4/ping_group_range");
  if (in) {
    std::string lo, hi;
    in >> lo >> hi;
    range = lo + " " + hi;
  }
  return "[zr-daemon] ICMP echo sockets are refused: net.ipv4.ping_group_range is \"" + range +
         "\" and does not include group " + std::to_string(::getgid()) +
         ", so nothing can be measured. Fix: set net.ipv4.ping_group_range = 0 "
         "2147483647 (for example in /etc/sysctl.d/60-korvanelle.conf, then run sysctl "
         "--system).";
}

std::string ipv4_to_string(Ipv4 a) {
  return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xff) + "." +
         std::to_string((a >> 8) & 0xff) + "." + std::to_string(a & 0xff);
}

std::optional<Ipv4> parse_ipv4(std::string_view t) {
  if (t.empty() || t.size() > 15) return std::nullopt;
  Ipv4 out = 0;
  int parts = 0;
  size_t i = 0;
  while (parts < 4) {
    size_t start = i;
    unsigned v = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
      v = v * 10 + static_cast<unsigned>(t[i] - '0');
      // Checked after each digit, so a long run of digits cannot overflow `v`.
      if (v > 255) return std::nullopt;
      ++i;
    }
    size_t len = i - start;
    if (len == 0 || (len > 1 && t[start] == '0')) return std::nullopt;
    out = (out << 8) | v;
    ++parts;
    if (parts < 4) {
      if (i >= t.size() || t[i] != '.') return std::nullopt;
      ++i;
    }
  }
  // Whatever follows the fourth part makes the text invalid.
  if (i != t.size()) return std::nullopt;
  return out;
}

sockaddr_in to_sockaddr(Ipv4 addr, uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(addr);
  return sa;
}

}  // namespace zr::probe
