// The DNS health check: each tick reads a cached "name resolution works"
// flag; a background check refreshes it at most once per 5 s, resolving one
// fixed host name with the system resolver and counting it failed after 2 s.
//
// A check fails when no answer came within its limit, and the flag is fine
// again only once a later check answers within it: an answer that comes
// after the limit does not clear the failure its own limit set, so one
// continuous spell of a slow or dead resolver reads as one failure, not as
// a failure that clears and returns with every late answer. An answer that
// took over a second (or none within the limit) marks the flag slow.
//
// The lookup runs on the runtime's monitoring pool and can hang there as
// long as the resolver likes; at most one check is in flight at a time, so
// it holds at most one of that pool's threads.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace zr::runtime {
class Runtime;
}

namespace zr::probe {

struct DnsCache {
  std::optional<std::chrono::steady_clock::time_point> checked_at;  // last recorded result
  bool ok = true;          // the name resolved to at least one address, within the limit
  bool slow = false;       // the last answer took over a second, or never came within the limit
  bool in_flight = false;  // a check is running (cleared only by it)
};

// One tick's view of the cache.
struct DnsFlag {
  bool ok = true;
  bool slow = false;
  bool checked = false;  // a result is recorded (DnsCache::checked_at)
};

// Resolves "host:80" (every address family); true when it yields at least
// one address. Blocking.
bool system_lookup(const std::string& host);

// How long a lookup may take before it counts as failed, and how old a
// result may grow before the next check.
struct DnsTiming {
  std::chrono::steady_clock::duration limit = std::chrono::seconds(2);
  std::chrono::steady_clock::duration stale_after = std::chrono::seconds(5);
  std::chrono::steady_clock::duration slow_after = std::chrono::seconds(1);
};

// The cache's rules, on times the caller reads (the check task's clock, or
// a test's):
// Whether a tick at `now` starts a check: the result is stale (never
// recorded, or `stale_after` old) and none is in flight.
bool dns_check_due(const DnsCache& c, std::chrono::steady_clock::time_point now,
                   const DnsTiming& t);
// The limit of a check passed without an answer: failing (and slow) from now.
void dns_limit_passed(DnsCache& c, std::chrono::steady_clock::time_point now);
// A check started at `started` got its answer at `now` (`resolved`: at
// least one address). Within the limit it is the result; after it the check
// has already failed and stays failed.
void dns_answered(DnsCache& c, std::chrono::steady_clock::time_point started,
                  std::chrono::steady_clock::time_point now, bool resolved, const DnsTiming& t);

class DnsHealth {
 public:
  using Lookup = std::function<bool(const std::string& host)>;
  using Timing = DnsTiming;

  DnsHealth(runtime::Runtime& rt, std::string host, Lookup lookup = system_lookup,
            Timing timing = {});

  // The DNS flag of one tick. When the cache is stale (never checked, or
  // checked `stale_after` or longer ago) and no check is in flight, starts
  // one without waiting for it. Returns the recorded result.
  bool tick_flag() { return tick_state().ok; }
  DnsFlag tick_state();

  // The recorded result; a check in flight past its limit has failed.
  DnsCache cache() const;
  const std::string& host() const { return host_; }

  struct Shared {
    mutable std::mutex mu;
    DnsCache cache;
    // The check in flight: when it started, and whether its limit has
    // already been recorded as its failure.
    std::chrono::steady_clock::time_point started;
    bool limit_passed = false;
    // Records the failure of a check in flight whose limit has passed by
    // `now`. Called with `mu` held.
    void settle(std::chrono::steady_clock::time_point now, const DnsTiming& t);
  };

 private:
  void start_check();

  runtime::Runtime& rt_;
  std::string host_;
  Lookup lookup_;
  Timing timing_;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace zr::probe
