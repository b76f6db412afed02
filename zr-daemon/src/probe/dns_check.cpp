#include "probe/dns_check.h"

#include <netdb.h>
#include <sys/socket.h>

#include <asio/post.hpp>

#include "runtime/pool.h"
#include "runtime/runtime.h"
#include "util/tick_path.h"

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

// The limit is read where the flag is read, at a tick or by cache(), never
// by a timer of its own: nothing sees the flag in between, and a timer
// would wake the service's io thread 2 s after every check, answered or
// not. The failure is filed at the moment the limit passed, so the next
// check is due when it would have been had the limit been seen at once.
void DnsHealth::Shared::settle(Clock::time_point now, const DnsTiming& t) {
  if (cache.in_flight && !limit_passed && now - started >= t.limit) {
    limit_passed = true;
    dns_limit_passed(cache, started + t.limit);
  }
}

ZR_TICK_PATH DnsFlag DnsHealth::tick_state() {
  const auto now = Clock::now();
  std::lock_guard lock(shared_->mu);
  shared_->settle(now, timing_);
  auto& c = shared_->cache;
  if (dns_check_due(c, now, timing_)) {
    c.in_flight = true;
    shared_->started = now;
    shared_->limit_passed = false;
    start_check();
  }
  return {c.ok, c.slow, c.checked_at.has_value()};
}

DnsCache DnsHealth::cache() const {
  const auto now = Clock::now();
  std::lock_guard lock(shared_->mu);
  shared_->settle(now, timing_);
  return shared_->cache;
}

// Called with the lock held; the lookup records its answer under it.
void DnsHealth::start_check() {
  asio::post(rt_.monitoring(), [shared = shared_, timing = timing_, host = host_, lookup = lookup_] {
    bool ok = false;
    try {
      ok = lookup(host);
    } catch (...) {
    }
    const auto now = Clock::now();
    std::lock_guard lock(shared->mu);
    dns_answered(shared->cache, shared->started, now, ok, timing);
  });
}

}  // namespace zr::probe
