// zr-echo-delay: answers ICMP echo requests addressed to this host after a
// fixed delay, in place of the kernel (the lab's kernel has no netem). Run
// it in the lab's upstream namespace with net.ipv4.icmp_echo_ignore_all=1
// there, so each request gets exactly one reply:
//
//   zr-echo-delay MILLISECONDS
//
// Replies leave from the address the request was sent to and carry its
// identifier, sequence and payload. Runs until SIGTERM or SIGINT. The wait
// uses nanosecond timeouts with a timer slack of 1 ns, so a reply is late by
// the scheduler's wake-up only, the same for every prober measured.
#include <arpa/inet.h>
#include <netinet/ip.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

volatile sig_atomic_t stop = 0;

struct Pending {
  Clock::time_point due;
  in_addr from;  // the requester
  in_addr to;    // our address it asked
  std::vector<uint8_t> icmp;
};

uint16_t checksum(const uint8_t* p, size_t n) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < n; i += 2) sum += (uint32_t{p[i]} << 8) | p[i + 1];
  if (n % 2) sum += uint32_t{p[n - 1]} << 8;
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

void send_reply(int fd, const Pending& p) {
  std::vector<uint8_t> msg = p.icmp;
  msg[0] = 0;  // echo reply
  msg[2] = msg[3] = 0;
  const uint16_t sum = checksum(msg.data(), msg.size());
  msg[2] = static_cast<uint8_t>(sum >> 8);
  msg[3] = static_cast<uint8_t>(sum);
  sockaddr_in dst{};
  dst.sin_family = AF_INET;
  dst.sin_addr = p.from;
  iovec iov{msg.data(), msg.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
  msghdr mh{};
  mh.msg_name = &dst;
  mh.msg_namelen = sizeof dst;
  mh.msg_iov = &iov;
  mh.msg_iovlen = 1;
  mh.msg_control = control;
  mh.msg_controllen = sizeof control;
  cmsghdr* c = CMSG_FIRSTHDR(&mh);
  c->cmsg_level = IPPROTO_IP;
  c->cmsg_type = IP_PKTINFO;
  c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
  in_pktinfo info{};
  info.ipi_spec_dst = p.to;  // the source of the reply
  std::memcpy(CMSG_DATA(c), &info, sizeof info);
  if (::sendmsg(fd, &mh, 0) < 0) std::perror("zr-echo-delay: sendmsg");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zr-echo-delay MILLISECONDS\n");
    return 2;
  }
  const auto delay = std::chrono::microseconds(static_cast<long>(std::atof(argv[1]) * 1000));
  ::prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
  struct sigaction sa{};
  sa.sa_handler = [](int) { stop = 1; };
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);

  const int fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd < 0) {
    std::perror("zr-echo-delay: socket");
    return 1;
  }
  std::deque<Pending> queue;  // due times only grow: a fixed delay keeps the order
  uint8_t buf[2048];
  while (!stop) {
    timespec wait{1, 0};
    if (!queue.empty()) {
      auto left = queue.front().due - Clock::now();
      if (left < Clock::duration::zero()) left = Clock::duration::zero();
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      wait = {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    }
    pollfd p{fd, POLLIN, 0};
    const int r = ::ppoll(&p, 1, &wait, nullptr);
    const auto now = Clock::now();
    while (!queue.empty() && queue.front().due <= now) {
      send_reply(fd, queue.front());
      queue.pop_front();
    }
    if (r <= 0 || !(p.revents & POLLIN)) continue;
    for (;;) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n <= 0) break;
      const auto* ip = reinterpret_cast<const iphdr*>(buf);
      const size_t hl = size_t{ip->ihl} * 4;
      if (static_cast<size_t>(n) < hl + 8 || buf[hl] != 8 || buf[hl + 1] != 0) continue;
      Pending q;
      q.due = Clock::now() + delay;
      q.from.s_addr = ip->saddr;
      q.to.s_addr = ip->daddr;
      q.icmp.assign(buf + hl, buf + n);
      queue.push_back(std::move(q));
    }
  }
  return 0;
}
