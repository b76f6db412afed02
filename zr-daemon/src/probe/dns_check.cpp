#include "probe/dns_check.h"

#include <netdb.h>
#include <sys/socket.h>

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include "runtime/pool.h"

#include "runtime/runtime.h"

namespace zr::probe {

using Clock = std::chrono::steady_clock;

bool system_lookup(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  int rc = ::getaddrinfo(host.c_str(), "80", &hints, &res);
  bool ok = rc == 0 && res != nullptr;
  if (res) ::freeaddrinfo(res);
  return ok;
}

bool dns_check_due(const DnsCache& c, Clock::time_point now, const DnsTiming& t) {
  // A reading earlier than the record (a clock that went back) is not stale.
  const bool stale =
      !c.checked_at || (now >= *c.checked_at && now - *c.checked_at >= t.stale_after);
  return stale && !c.in_flight;
}

void dns_limit_passed(DnsCache& c, Clock::time_point now) {
  c.ok = false;
  c.slow = true;
  c.checked_at = now;
}

void dns_answered(DnsCache& c, Clock::time_point started, Clock::time_point now, bool resolved,
                  const DnsTiming& t) {
  const auto took = now - started;
  c.in_flight = false;
  c.checked_at = now;
  if (took > t.limit) {
    // Too late: the check failed at its limit, and a late answer is no
    // proof that the next lookup will be any quicker.
    c.ok = false;
    c.slow = true;
    return;
  }
  c.ok = resolved;
  c.slow = took > t.slow_after;
}

DnsHealth::DnsHealth(runtime::Runtime& rt, std::string host, Lookup lookup, Timing timing)
    : rt_(rt), host_(std::move(host)), lookup_(std::move(lookup)), timing_(timing) {}

DnsFlag DnsHealth::tick_state() {
  std::lock_guard lock(shared_->mu);
  auto& c = shared_->cache;
  if (dns_check_due(c, Clock::now(), timing_)) {
    c.in_flight = true;
    start_check();
  }
  return {c.ok, c.slow};
}

DnsCache DnsHealth::cache() const {
  std::lock_guard lock(shared_->mu);
  return shared_->cache;
}

void DnsHealth::start_check() {
  // Whether this check's lookup has recorded its answer; guarded by mu.
  auto answered = std::make_shared<bool>(false);
  auto shared = shared_;
  auto timer = std::make_shared<asio::steady_timer>(rt_.io(), timing_.limit);
  const auto started = Clock::now();
  timer->async_wait([shared, answered, timer](const std::error_code& ec) {
    if (ec) return;
    std::lock_guard lock(shared->mu);
    if (*answered) return;
    // Too slow: failing from now on; in_flight stays set until the lookup
    // returns, so no second lookup piles up behind a hung one.
    dns_limit_passed(shared->cache, Clock::now());
  });
  asio::post(rt_.monitoring(),
             [shared, answered, started, timing = timing_, host = host_, lookup = lookup_] {
               bool ok = false;
               try {
                 ok = lookup(host);
               } catch (...) {
               }
               std::lock_guard lock(shared->mu);
               *answered = true;
               dns_answered(shared->cache, started, Clock::now(), ok, timing);
             });
}

}  // namespace zr::probe
