/*
 * Decides whether two statuses look the same to a user, in two ways that must agree.
 * display_encoding() rounds a copy and serializes it, and status_differs() compares two such
 * strings. display_equal() reaches the same answer by walking the fields in place, with the same
 * rounding steps and the same minute rule. A change to a step or to the set of fields therefore
 * has to be made on both paths.
 */
#include "engine/status_compare.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

#include "util/tick_path.h"

namespace zr::engine {

namespace {

// round(x / step) * step in single precision; "+ 0.0f" turns a rounded -0
// into +0 so that it compares equal to 0 byte for byte.
float round_to(float x, float step) { return std::round(x / step) * step + 0.0f; }

// Only latency is tested for presence: setting it when absent would make it present and change the
// encoding.
void round_metrics(korvanelle::v1::Metrics* m) {
  if (m->has_latency_ms()) m->set_latency_ms(round_to(m->latency_ms(), 1.0f));
  m->set_jitter_ms(round_to(m->jitter_ms(), 1.0f));
  m->set_loss_pct(round_to(m->loss_pct(), 0.1f));
}

}  // namespace

// The presence tests matter because mutable_metrics() creates a missing block, and an empty block
// does not encode like an absent one.
void round_for_display(korvanelle::v1::Status& s) {
  if (s.has_metrics()) round_metrics(s.mutable_metrics());
  if (s.has_server_metrics()) round_metrics(s.mutable_server_metrics());
  s.set_confidence(round_to(s.confidence(), 0.01f));
  s.set_ewma_loss(round_to(s.ewma_loss(), 0.001f));
}

std::string display_encoding(const korvanelle::v1::Status& s, std::optional<uint64_t> last_uptime_ms) {
  korvanelle::v1::Status a = s;
  // Whole minutes come from integer division. With a last uptime of 60000, 119999 is also minute 1
  // and becomes 60000, so the two encode alike; 120000 is minute 2 and stays.
  if (last_uptime_ms && a.uptime_ms() / 60'000 == *last_uptime_ms / 60'000) a.set_uptime_ms(*last_uptime_ms);
  round_for_display(a);
  // Field by field over the whole message: encodings of two statuses are
  // equal exactly when every field is (the schema has no maps, and both come
  // from this process, so no unknown fields).
  std::string out;
  a.SerializeToString(&out);
  return out;
}

namespace {

// Unlike ==, this tells -0 from +0 and finds a NaN equal to itself when the bits match, as a
// comparison of encoded bytes does.
bool same_bits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

bool same_rounded(float a, float b, float step) { return same_bits(round_to(a, step), round_to(b, step)); }

bool same_display(const korvanelle::v1::Metrics& a, const korvanelle::v1::Metrics& b) {
  // Presence is compared first, so an absent latency differs from a present 0. When both are
  // absent the values are not looked at.
  return a.has_latency_ms() == b.has_latency_ms() &&
         (!a.has_latency_ms() || same_rounded(a.latency_ms(), b.latency_ms(), 1.0f)) &&
         same_rounded(a.jitter_ms(), b.jitter_ms(), 1.0f) && same_rounded(a.loss_pct(), b.loss_pct(), 0.1f);
}

bool same(const korvanelle::v1::NetworkInterface& a, const korvanelle::v1::NetworkInterface& b) {
  // An ssid set to empty text encodes differently from an unset one although both read as empty,
  // so presence is compared as well as the value.
  return a.name() == b.name() && a.kind() == b.kind() && a.has_ssid() == b.has_ssid() && a.ssid() == b.ssid();
}

bool same(const korvanelle::v1::NetworkContext& a, const korvanelle::v1::NetworkContext& b) {
  // The transmit rate is compared by its raw bits, since round_for_display() leaves it unrounded.
  return a.kind() == b.kind() && a.name() == b.name() && a.vpn() == b.vpn() && a.has_rssi_dbm() == b.has_rssi_dbm() &&
         a.rssi_dbm() == b.rssi_dbm() && a.has_noise_dbm() == b.has_noise_dbm() && a.noise_dbm() == b.noise_dbm() &&
         a.has_channel() == b.has_channel() && a.channel() == b.channel() &&
         a.has_tx_rate_mbps() == b.has_tx_rate_mbps() && same_bits(a.tx_rate_mbps(), b.tx_rate_mbps());
}

// Present on both sides and equal, or absent on both.
template <typename M, typename Has, typename Get, typename Eq>
bool same_part(const M& a, const M& b, Has has, Get get, Eq eq) {
  // Reading an absent part would give its default instance, which looks like a present but empty
  // part; the presence test keeps them apart.
  if ((a.*has)() != (b.*has)()) return false;
  return !(a.*has)() || eq((a.*get)(), (b.*get)());
}

}  // namespace

ZR_TICK_PATH bool display_equal(const korvanelle::v1::Status& next,
                                const korvanelle::v1::Status& last) {
  const auto& a = next;
  const auto& b = last;
  using S = korvanelle::v1::Status;
  auto same_display_metrics = [](const auto& x, const auto& y) { return same_display(x, y); };
  auto same_any = [](const auto& x, const auto& y) { return same(x, y); };
  // Each floating-point step here must match the one in round_for_display(): 0.01 for confidence,
  // 0.001 for ewma_loss, and those in same_display() for both metrics blocks.
  return a.uptime_ms() / 60'000 == b.uptime_ms() / 60'000 && a.state() == b.state() &&
         same_part(a, b, &S::has_metrics, &S::metrics, same_display_metrics) &&
         same_part(a, b, &S::has_verdict, &S::verdict,
                   [](const auto& x, const auto& y) { return x.text() == y.text() && x.culprit() == y.culprit(); }) &&
         same_rounded(a.confidence(), b.confidence(), 0.01f) && a.monitoring_paused() == b.monitoring_paused() &&
         same_part(a, b, &S::has_iface, &S::iface, same_any) && a.server_present() == b.server_present() &&
         a.server_label() == b.server_label() && a.server_state() == b.server_state() &&
         same_part(a, b, &S::has_server_metrics, &S::server_metrics, same_display_metrics) &&
         a.daemon_version() == b.daemon_version() && a.incident_active() == b.incident_active() &&
         same_part(a, b, &S::has_network, &S::network, same_any) && a.net_state() == b.net_state() &&
         a.health() == b.health() && a.current_loss_run() == b.current_loss_run() &&
         same_rounded(a.ewma_loss(), b.ewma_loss(), 0.001f) && a.internet_controls_up() == b.internet_controls_up() &&
         a.internet_controls_total() == b.internet_controls_total() &&
         a.server_probe_state() == b.server_probe_state() && a.measure_block() == b.measure_block() &&
         a.store_problem() == b.store_problem();
}

bool status_differs(const korvanelle::v1::Status& next, const korvanelle::v1::Status& last) {
  // Only the next side borrows an uptime; the last side keeps its own, which is the value
  // borrowed.
  return display_encoding(next, last.uptime_ms()) != display_encoding(last);
}

}  // namespace zr::engine
