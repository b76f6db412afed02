// How a readiness check is graded: the latencies at rest and under download
// load, the loss and jitter under load, and the reachability of the
// internet controls become a score from 0 to 100 and one recommendation.
//
// Two kinds of samples feed the same grading. The check's own ICMP echoes
// to the service's latency target (one every 250 ms) are raw round trips:
// loss is the share of loaded-phase echoes that went unanswered and jitter
// the mean absolute difference of successive loaded round trips. Where the
// system refuses ICMP sockets the check falls back to snapshots of the
// service's live status, whose latency is a rolling mean of the last 100
// probes; there loss and jitter are the largest the loaded snapshots show.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app::readiness {

enum class Sampling { echoes, status };

// One sample: a round trip (absent when the echo went unanswered or the
// status had no latency); jitter and loss are the status's figures and stay
// 0 for echoes.
struct Sample {
  std::optional<double> latencyMs;
  double jitterMs = 0;
  double lossPct = 0;
  bool operator==(const Sample&) const = default;
};

// The figures the grade is made from.
struct Measured {
  std::vector<double> idle;       // latencies at rest, ascending
  std::vector<double> underLoad;  // latencies under load, ascending
  double maxLossPct = 0;
  double maxJitterMs = 0;
};
Measured measuredFromStatus(const std::vector<Sample>& baseline,
                            const std::vector<Sample>& loaded);
Measured measuredFromEchoes(const std::vector<Sample>& baseline,
                            const std::vector<Sample>& loaded);
Measured measured(Sampling sampling, const std::vector<Sample>& baseline,
                  const std::vector<Sample>& loaded);

struct Result {
  int score = 0;             // 0 … 100
  double baselineMs = 0;     // median at rest
  double loadedP95Ms = 0;    // 95th percentile under load
  double increaseMs = 0;     // never negative
  double downloadedMB = 0;   // bytes / 1,000,000
  double lossPct = 0;        // under load
  std::string recommendation;
  Sampling sampling = Sampling::echoes;
  bool operator==(const Result&) const = default;
};

// 0 for an empty list; else the element at round((n − 1) × p), halves away
// from zero: the median of 12 is the 7th smallest, the 95th percentile of
// 20 the 19th.
double percentile(const std::vector<double>& sorted, double p);

// `controlsDown`: fewer internet controls answer than are configured, in
// the status held when the result is made (not during the sampling).
Result makeResult(const Measured& m, uint64_t bytes, bool controlsDown, Sampling sampling);

inline constexpr std::string_view kLossRecommendation =
    "Packet loss appeared under load. Prefer Ethernet or improve Wi-Fi before a competitive "
    "session.";
inline constexpr std::string_view kSharpRiseRecommendation =
    "Latency rises sharply while downloading. Enable SQM/QoS on your router or pause background "
    "transfers.";
inline constexpr std::string_view kSomeRiseRecommendation =
    "Some latency-under-load is present. Pause large downloads for the most consistent session.";
inline constexpr std::string_view kControlledRecommendation =
    "Latency stayed controlled under load. Your connection is ready for a real-time session.";

}  // namespace app::readiness
