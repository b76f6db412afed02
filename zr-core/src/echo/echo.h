// ICMP echo on unprivileged datagram sockets (IPv4, SOCK_DGRAM, IPPROTO_ICMP).
//
// Two ways to use it: echo_exchange() opens its own socket, sends one
// request, waits for the matching reply and closes the socket (a caller
// that echoes now and then); EchoSocket is a long-lived, non-blocking socket
// for a caller that echoes every tick and waits for replies in its own event
// loop. Nothing here logs and nothing here throws: failures end as "no
// reply" (or a send error, see EchoOutcome).
//
// Round trips run from the wall-clock time read just before sendto() to
// the kernel's receive time stamp of the reply (SO_TIMESTAMPNS), the way
// iputils ping measures: how late the receiving thread wakes up does not
// count.
//
// Linux specifics:
//  - the kernel replaces the echo identifier with the socket's own id (its
//    "port"), assigned when the socket is bound to port 0; replies are
//    matched on that id, the sequence and the address they come from;
//  - the sockets are refused with EACCES unless net.ipv4.ping_group_range
//    covers the process's group (see icmp_permission_note()).
#pragma once

#include <netinet/in.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "model/codes.h"

namespace zr::probe {

// Size of the echo request and its fixed payload.
inline constexpr size_t kEchoRequestSize = 24;
inline constexpr char kEchoPayload[] = "korvanelle-probe";

// Sequence-number bases that keep the probe kinds apart on the wire.
inline constexpr uint16_t kSeqControlA = 0x1000;
inline constexpr uint16_t kSeqGateway = 0x2000;
inline constexpr uint16_t kSeqServer = 0x3000;
inline constexpr uint16_t kSeqTrace = 0x4000;
inline constexpr uint16_t kSeqControlB = 0x5000;

// An IPv4 address in host order (first octet most significant). 0 is
// 0.0.0.0.
using Ipv4 = uint32_t;

// Result of one echo exchange.
//   Reply: value = round trip in microseconds.
//   NoReply: deadline, receive failure, socket could not be made for a
//           reason other than a refusal; value 0.
//   SendFailed: value = the errno of sendto() (ENETUNREACH when there is
//           no route, which the engine reads as "link down"), or the
//           EACCES/EPERM of a socket the kernel refused: nothing could be
//           sent, which is not the same as a request nobody answered.
struct EchoOutcome {
  model::EchoStatus code = model::EchoStatus::NoReply;
  uint32_t value = 0;
  bool operator==(const EchoOutcome&) const = default;
};

// Internet checksum (RFC 1071) of `bytes`: the one's complement of the
// one's-complement sum of big-endian 16-bit words (an odd last byte counts
// as its value times 256).
uint16_t internet_checksum(std::span<const uint8_t> bytes);

// The 24-byte echo request: type 8, code 0, checksum, identifier and
// sequence (big-endian), then the 16-byte payload "korvanelle-probe".
std::array<uint8_t, kEchoRequestSize> build_echo_request(uint16_t ident, uint16_t seq);

// Offset of the ICMP message inside a received datagram: datagrams may
// start with an IPv4 header (first byte's high nibble 4; its length is the
// low nibble times 4) or with the ICMP message itself.
size_t icmp_offset(std::span<const uint8_t> datagram);

// True when `datagram` (with or without a leading IPv4 header) is an echo
// reply (type 0) carrying `ident` and `seq`. Short datagrams never match.
bool is_echo_reply(std::span<const uint8_t> datagram, uint16_t ident, uint16_t seq);

// Round trip in microseconds from an elapsed duration, saturating at
// UINT32_MAX.
uint32_t rtt_micros(std::chrono::nanoseconds elapsed);

// Round trip in milliseconds as the engine's single-precision value.
float rtt_millis(std::chrono::nanoseconds elapsed);

// One blocking exchange with `target`, bounded by `timeout` in total: the
// wait polls with the time that remains, so foreign datagrams never extend
// it. A timeout of 0 sends the request and returns code 1 without
// receiving. `ident` is what callers name the process by; the request
// carries the socket's own id, which the kernel would write there anyway,
// and replies are matched on it.
EchoOutcome echo_exchange(Ipv4 target, uint16_t ident, uint16_t seq,
                          std::chrono::nanoseconds timeout);

// One datagram read from an echo socket.
struct EchoReceived {
  Ipv4 from = 0;
  bool echo_reply = false;  // type 0
  // The reply's identifier and sequence; for a report, the quoted echo
  // request's (quotes_echo). Meaningful only in those two cases.
  uint16_t id = 0;
  uint16_t seq = 0;
  int64_t stamp_ns = 0;  // the kernel's receive time (wall clock), else when it was read
  // A router's ICMP report about one of our requests (read from the error
  // queue, IP_RECVERR) rather than a datagram: `from` is the host that
  // sent it, with its type and code.
  bool report = false;
  uint8_t report_type = 0;
  uint8_t report_code = 0;
  bool quotes_echo = false;  // the report quotes an echo request (type 8)
};

// True for a report that a request died on its way (time exceeded, or a
// destination unreachable other than "fragmentation needed", which is
// about the packet's size, not the route): its sender forwarded as far as
// it could.
bool is_route_report(const EchoReceived& r);

// Reads one report from the error queue of an ICMP socket with IP_RECVERR
// on. nullopt when the queue is empty; an entry that is no ICMP report
// (our own stack's) comes back with `report` false.
std::optional<EchoReceived> receive_report(int fd);

// What one error-queue entry says, from its ancillary data and its payload
// (the request it is about, with or without a leading IPv4 header): a
// report when an IP_RECVERR item of ICMP origin names the host that sent
// it, with `quotes_echo`, `id` and `seq` when the payload is a whole echo
// request's header. Every length is checked; the stamp is left to the
// caller.
EchoReceived read_report_entry(std::span<const uint8_t> control, std::span<const uint8_t> quoted);

// Fills `r`'s echo_reply, id and seq from a received datagram (with or
// without a leading IPv4 header); leaves them as they are when it is not a
// whole echo reply.
void read_echo_fields(std::span<const uint8_t> datagram, EchoReceived& r);

// The wall clock in nanoseconds since the epoch: the clock of the kernel's
// receive time stamps.
int64_t wall_ns();

// Round trip from the wall-clock send time to a receive time stamp; when
// the wall clock stepped in between (negative, or longer than `limit`),
// the monotonic time elapsed since `sent_steady` instead.
std::chrono::nanoseconds stamped_round_trip(int64_t sent_wall_ns, int64_t received_wall_ns,
                                            std::chrono::steady_clock::time_point sent_steady,
                                            std::chrono::nanoseconds limit);

// A long-lived, non-blocking ICMP echo socket, bound so that the kernel
// assigns its identifier at once, with receive time stamps on, and with
// the reports routers send about its requests (IP_RECVERR) read among its
// replies. Move-only; closes its descriptor.
class EchoSocket {
 public:
  EchoSocket() = default;
  // Opens one; !valid() when the socket is refused (see
  // icmp_permission_note()) or cannot be set up. `error`, when given, gets
  // the errno of the step that failed (0 on success).
  static EchoSocket open(int* error = nullptr);
  ~EchoSocket();
  EchoSocket(EchoSocket&& o) noexcept;
  EchoSocket& operator=(EchoSocket&& o) noexcept;
  EchoSocket(const EchoSocket&) = delete;
  EchoSocket& operator=(const EchoSocket&) = delete;

  bool valid() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // The identifier the kernel puts on our requests and expects on replies.
  uint16_t id() const { return id_; }

  // Sends one request; 0, or the errno of sendto().
  int send(Ipv4 target, uint16_t seq);
  // Reads one waiting datagram or report; nullopt when none is waiting (or
  // the read failed). Never blocks.
  std::optional<EchoReceived> receive();

 private:
  int fd_ = -1;
  uint16_t id_ = 0;
  // A report arrived (the kernel said so through a call's error): its
  // error queue is read before the next datagram.
  bool reports_waiting_ = false;
};

// The same exchange reduced to an optional round trip in milliseconds.
std::optional<float> icmp_echo_blocking(Ipv4 target, uint16_t ident, uint16_t seq,
                                        std::chrono::nanoseconds timeout);

// Low 16 bits of the process id: the identifier every request is built
// with (Linux rewrites it on the wire).
uint16_t process_ident();

// True for the errno values with which the kernel refuses this process
// ICMP echo (socket creation under ping_group_range, or a send a packet
// filter forbids): nothing was measured.
bool icmp_refused(int error);

// When this process cannot open ICMP datagram sockets, one line naming the
// cause (net.ipv4.ping_group_range does not cover our group) and the fix;
// nullopt when the sockets work (or fail for another reason).
std::optional<std::string> icmp_permission_note();

// Dotted-decimal text of an address.
std::string ipv4_to_string(Ipv4 addr);

// Parses a whole dotted-decimal IPv4 literal: four decimal numbers 0-255,
// no blanks, at most 15 characters. Leading zeros ("010") are refused, so
// such texts go to the resolver instead.
std::optional<Ipv4> parse_ipv4(std::string_view text);

// Socket-address form of an address with port 0.
sockaddr_in to_sockaddr(Ipv4 addr, uint16_t port = 0);

}  // namespace zr::probe
