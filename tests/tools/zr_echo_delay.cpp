// zr-echo-delay: answers ICMP echo requests addressed to this host after a
// fixed delay, in place of the kernel (the lab's kernel has no netem). Run
// it in the lab's upstream namespace with net.ipv4.icmp_echo_ignore_all=1
// there, so each request gets exactly one reply:
//
//   zr-echo-delay [--spin-us N] [--only ADDRESS --mark N] MILLISECONDS
//
// With --only it answers the requests to that one address alone, and marks
// its replies (SO_MARK N), so that a packet filter can drop the kernel's
// own, undelayed replies from that address and let the delayed ones pass;
// the kernel goes on answering every other address at once.
//
// Replies leave from the address the request was sent to and carry its
// identifier, sequence and payload. Runs until SIGTERM or SIGINT.
//
// Each request is held exactly the delay from the kernel's receive stamp,
// not from when this process read it, and by a sender thread of its own
// (an idle one of a few started beforehand): probers echoing through the
// delayer at the same cadence never wait on each other's receipt or send,
// whatever their relative phase. The sender sleeps
// until N µs (default 1000) before the moment and reads the clock from there
// on, so the scheduler's wake-up latency falls before the send (a busy
// machine wakes a sleeping thread hundreds of µs late now and then). The
// senders run at a real-time priority (SCHED_FIFO) where allowed, on locked
// memory: on a loaded machine an ordinary thread waits milliseconds for a
// CPU. A printer thread at the ordinary priority writes the lines.
//
// One line per reply on standard output, after the send:
//   hold SOURCE DESTINATION IDENTIFIER SEQUENCE ERROR_NS SENT_NS
// ERROR_NS = sent − received − delay (sent: the clock read just before
// sendmsg), the delayer's own share of that round trip's excess; SENT_NS
// that moment in ns of CLOCK_REALTIME, to set beside the requester's stamp.
#include <arpa/inet.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "echo_delay.h"
#include "stamped_icmp.h"
#include "tool_usage.h"

namespace {

using zr::lab::clock_ns;

// More senders than requests are ever in flight here (a few probers at
// 5 echoes per second, 20 ms each): a request never waits for a thread.
constexpr int kSenders = 8;

struct Reply {
  zr::lab::Hold hold;
  in_addr from{};  // the requester
  in_addr to{};    // our address it asked
  uint16_t id = 0;
  uint16_t seq = 0;
  std::vector<uint8_t> icmp;
  int64_t real_minus_mono_ns = 0;  // the clocks' offset at the receipt
};

void send_reply(int fd, const Reply& r) {
  sockaddr_in dst{};
  dst.sin_family = AF_INET;
  dst.sin_addr = r.from;
  iovec iov{const_cast<uint8_t*>(r.icmp.data()), r.icmp.size()};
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
  info.ipi_spec_dst = r.to;  // the source of the reply
  std::memcpy(CMSG_DATA(c), &info, sizeof info);
  if (::sendmsg(fd, &mh, 0) < 0) std::perror("zr-echo-delay: sendmsg");
}

// What a sender reports of one reply, through a pipe to the printing thread
// (so no sender ever waits on a file).
struct Held {
  in_addr from{};
  in_addr to{};
  uint16_t id = 0;
  uint16_t seq = 0;
  int64_t error_ns = 0;
  int64_t sent_real_ns = 0;
};

struct Shared {
  int fd = -1;          // the raw socket
  int report = -1;      // write end of the pipe to the printer
  int64_t spin_ns = 0;
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<Reply> waiting;  // received, not yet taken by a sender
};

// Sleeps until shortly before the reply is due, reads the clock until it is,
// sends, and reports how far off the send was.
void hold_and_send(const Shared& s, const Reply& r) {
  const int64_t wake = zr::lab::wake_ns(r.hold, s.spin_ns);
  const timespec at{static_cast<time_t>(wake / 1'000'000'000), static_cast<long>(wake % 1'000'000'000)};
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
  }
  int64_t now = clock_ns(CLOCK_MONOTONIC);
  while (now < r.hold.due_ns) now = clock_ns(CLOCK_MONOTONIC);
  send_reply(s.fd, r);
  const Held h{r.from, r.to, r.id, r.seq, zr::lab::hold_error_ns(r.hold, now), now + r.real_minus_mono_ns};
  (void)!::write(s.report, &h, sizeof h);  // a full pipe loses the line, never the reply
}

// A sender: takes the next received request as soon as it is idle, so each
// request in flight has a thread of its own while there are enough.
void* sender(void* arg) {
  auto& s = *static_cast<Shared*>(arg);
  for (;;) {
    std::unique_lock lock(s.mutex);
    s.ready.wait(lock, [&] { return !s.waiting.empty(); });
    Reply r = std::move(s.waiting.front());
    s.waiting.pop_front();
    lock.unlock();
    hold_and_send(s, r);
  }
  return nullptr;
}

// The printer, at the ordinary priority: one line per reply.
void* printer(void* arg) {
  const sched_param normal{};
  ::pthread_setschedparam(::pthread_self(), SCHED_OTHER, &normal);
  const int from_senders = *static_cast<int*>(arg);
  Held h;
  while (::read(from_senders, &h, sizeof h) == static_cast<ssize_t>(sizeof h)) {
    char from[INET_ADDRSTRLEN], to[INET_ADDRSTRLEN];
    ::inet_ntop(AF_INET, &h.from, from, sizeof from);
    ::inet_ntop(AF_INET, &h.to, to, sizeof to);
    std::printf("hold %s %s %u %u %lld %lld\n", from, to, h.id, h.seq, static_cast<long long>(h.error_ns),
                static_cast<long long>(h.sent_real_ns));
  }
  return nullptr;
}

// Small stacks: all of it is locked in memory.
bool start_thread(void* (*run)(void*), void* arg) {
  pthread_attr_t attr;
  ::pthread_attr_init(&attr);
  ::pthread_attr_setstacksize(&attr, 256 * 1024);
  ::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t t;
  const bool ok = ::pthread_create(&t, &attr, run, arg) == 0;
  ::pthread_attr_destroy(&attr);
  return ok;
}

constexpr const char kUsage[] =
    "usage: zr-echo-delay [--spin-us N] [--only ADDRESS --mark N] MILLISECONDS\n"
    "Answers ICMP echo requests to this host after MILLISECONDS, in place of the\n"
    "kernel (set net.ipv4.icmp_echo_ignore_all=1 here). Runs until stopped.\n"
    "  --spin-us N     spin the last N microseconds of each wait (default 1000)\n"
    "  --only ADDRESS  answer requests to this address only, the replies marked\n"
    "                  N (SO_MARK), for a filter to drop the kernel's own\n";

int usage() { tool::refuse("zr-echo-delay", kUsage, ""); }

}  // namespace

int main(int argc, char** argv) {
  tool::answer_help(argc, argv, kUsage);
  int64_t spin_ns = 1'000'000;
  int i = 1;
  std::optional<in_addr> only;
  int mark = 0;
  while (i + 1 < argc && argv[i][0] == '-') {
    const std::string opt = argv[i];
    if (opt == "--spin-us") {
      spin_ns = std::atoll(argv[i + 1]) * 1000;
    } else if (opt == "--only") {
      in_addr a{};
      if (::inet_pton(AF_INET, argv[i + 1], &a) != 1) return usage();
      only = a;
    } else if (opt == "--mark") {
      mark = std::atoi(argv[i + 1]);
    } else {
      return usage();
    }
    i += 2;
  }
  if (i + 1 != argc || argv[i][0] == '-' || (only && mark == 0)) return usage();
  const auto delay_ns = static_cast<int64_t>(std::atof(argv[i]) * 1e6);
  if (delay_ns < 0) return usage();
  ::prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
  sched_param fifo{};
  fifo.sched_priority = 50;  // senders inherit it
  if (::sched_setscheduler(0, SCHED_FIFO, &fifo) != 0) {
    std::perror("zr-echo-delay: SCHED_FIFO refused, holds may run late under load");
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // a reader sees each reply as it goes
  const sigset_t waiting = zr::lab::block_stop_signals();  // senders inherit the block

  static Shared s;  // never destroyed: the threads use it up to the exit
  s.spin_ns = spin_ns;
  s.fd = zr::lab::open_stamped_icmp();
  if (s.fd < 0) {
    std::perror("zr-echo-delay: socket");
    return 1;
  }
  if (mark != 0 && ::setsockopt(s.fd, SOL_SOCKET, SO_MARK, &mark, sizeof mark) != 0) {
    std::perror("zr-echo-delay: SO_MARK");
    return 1;
  }
  static int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0 || ::fcntl(report[1], F_SETFL, O_NONBLOCK) != 0) {
    std::perror("zr-echo-delay: pipe");
    return 1;
  }
  s.report = report[1];
  bool started = start_thread(printer, &report[0]);
  for (int n = 0; n < kSenders; ++n) started = started && start_thread(sender, &s);
  if (!started) {
    std::perror("zr-echo-delay: thread");
    return 1;
  }
  // Page faults on the way to a send would be late by a disk read.
  if (::mlockall(MCL_CURRENT | MCL_FUTURE) != 0) std::perror("zr-echo-delay: mlockall");

  std::vector<uint8_t> buf(65536);
  while (zr::lab::wait_readable(s.fd, waiting)) {
    while (auto got = zr::lab::receive_stamped(s.fd, buf, MSG_DONTWAIT)) {
      const auto echo = zr::lab::parse_echo(std::span<const uint8_t>(buf.data(), got->size));
      if (!echo || echo->type != 8) continue;
      if (only && std::memcmp(&echo->dst, &*only, sizeof(in_addr)) != 0) continue;
      // The wall clock between two reads of it, beside the monotonic one.
      const int64_t r0 = clock_ns(CLOCK_REALTIME);
      const int64_t mono = clock_ns(CLOCK_MONOTONIC);
      const int64_t r1 = clock_ns(CLOCK_REALTIME);
      Reply r;
      r.hold = zr::lab::hold_for(got->stamp_ns, r0 + (r1 - r0) / 2, mono, delay_ns);
      r.real_minus_mono_ns = r0 + (r1 - r0) / 2 - mono;
      r.from = echo->src;
      r.to = echo->dst;
      r.id = echo->id;
      r.seq = echo->seq;
      r.icmp = zr::lab::echo_reply_for(echo->icmp);
      {
        std::lock_guard lock(s.mutex);
        s.waiting.push_back(std::move(r));
      }
      s.ready.notify_one();
    }
  }
  std::fflush(stdout);
  std::_Exit(0);  // the threads are still waiting; nothing of theirs to tidy
}
