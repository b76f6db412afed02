// The application's side of one live status: decoding a status-changed
// event frame and converting it to the model value; and of one sample, the
// frame that arrives five times a second.
#include <benchmark/benchmark.h>

#include "benchmark_args.h"

#include "core/link/frame_decoder.h"
#include "korvanelle/v1/korvanelle.pb.h"

namespace {

namespace pb = ::korvanelle::v1;

// A status as the service sends it, every field set.
std::string statusEventBody() {
  pb::Envelope env;
  pb::Event* ev = env.mutable_event();
  ev->set_seq(123456);
  ev->set_ts(1'700'000'000'000);
  ev->set_severity(pb::SEVERITY_INFO);
  pb::Status* s = ev->mutable_status_changed()->mutable_status();
  s->set_state(pb::CONNECTION_STATE_DEGRADED);
  s->mutable_metrics()->set_latency_ms(23.4f);
  s->mutable_metrics()->set_jitter_ms(2.2f);
  s->mutable_metrics()->set_loss_pct(0.5f);
  s->mutable_verdict()->set_text("Packet loss on your Wi-Fi: move closer to the router");
  s->mutable_verdict()->set_culprit(pb::CULPRIT_LOCAL);
  s->set_confidence(0.82f);
  s->set_uptime_ms(3'600'000);
  s->mutable_iface()->set_name("wlan0");
  s->set_server_present(true);
  s->set_server_label("EU West");
  s->set_server_state(pb::CONNECTION_STATE_HEALTHY);
  s->mutable_server_metrics()->set_latency_ms(31.0f);
  s->set_daemon_version("0.1.0");
  pb::NetworkContext* n = s->mutable_network();
  n->set_kind(pb::INTERFACE_KIND_WIFI);
  n->set_name("Home");
  n->set_rssi_dbm(-61);
  n->set_noise_dbm(-92);
  n->set_channel(36);
  n->set_tx_rate_mbps(866.7f);
  s->set_net_state(pb::NETWORK_STATE_KIND_UNSTABLE);
  s->set_health(87);
  s->set_current_loss_run(1);
  s->set_ewma_loss(0.012f);
  s->set_internet_controls_up(3);
  s->set_internet_controls_total(3);
  s->set_server_probe_state(pb::ENDPOINT_PROBE_STATE_REACHABLE);
  return env.SerializeAsString();
}

// Decodes BODY on one decoder for each iteration, as the link does for
// each frame; WHAT names the event in the error when one is not delivered.
void decodeEachIteration(benchmark::State& state, const std::string& body, const char* what) {
  int64_t delivered = 0;
  app::link::ProtoFrameDecoder decoder([&](app::link::DecodedEvent e) {
    benchmark::DoNotOptimize(e);
    ++delivered;
  }, [] { return uint64_t{1'700'000'000'500}; });
  for (auto _ : state) {
    auto seq = decoder.decode(body);
    benchmark::DoNotOptimize(seq);
  }
  state.counters["frame_bytes"] = static_cast<double>(body.size());
  if (delivered != state.iterations()) state.SkipWithError(what);
}

void BM_DecodeAndConvertStatusEvent(benchmark::State& state) {
  decodeEachIteration(state, statusEventBody(), "a status was not delivered");
}
BENCHMARK(BM_DecodeAndConvertStatusEvent);

std::string measurementTickBody() {
  pb::Envelope env;
  pb::Event* ev = env.mutable_event();
  ev->set_seq(123457);
  ev->set_ts(1'700'000'000'000);
  ev->set_severity(pb::SEVERITY_INFO);
  pb::Measurement* m = ev->mutable_measurement_tick()->mutable_measurement();
  m->set_ts(1'700'000'000'000);
  m->set_latency_ms(23.4f);
  m->set_jitter_ms(2.2f);
  return env.SerializeAsString();
}

void BM_DecodeMeasurementTick(benchmark::State& state) {
  decodeEachIteration(state, measurementTickBody(), "a sample was not delivered");
}
BENCHMARK(BM_DecodeMeasurementTick);

}  // namespace

ZR_BENCHMARK_MAIN()
