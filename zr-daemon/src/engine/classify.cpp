#include "engine/classify.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "util/bidi.h"

namespace zr::engine {

namespace {

using model::CulpritCode;
using model::IncidentKind;
using model::Severity;

// "{:.0}" of the loss: the exact value rounded half to even, which is what
// printf does and std::round would not.
std::string whole_percent(float v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0f", static_cast<double>(v));
  return buf;
}

void put(model::EvidenceItem& item, std::string_view label, bool passed) {
  item.label.assign(label);
  item.passed = passed;
}

void decide(model::Assessment& a, std::string_view verdict, CulpritCode culprit, float confidence,
            Severity severity, IncidentKind cls) {
  a.verdict.assign(verdict);
  a.culprit = culprit;
  a.confidence = confidence;
  a.severity = severity;
  a.incident_class = cls;
}

void server_rule(const ClassifyInput& in, Classified& out);

}  // namespace

void classify(const ClassifyInput& in, Classified& out) {
  const Reachability& r = in.reach;
  const Thresholds& th = in.thresholds;
  model::Assessment& a = out.assessment;
  out.latency_ms = in.latency_ms;
  out.jitter_ms = in.jitter_ms;
  out.loss_pct = in.loss_pct;

  // Comparisons are strict: a figure equal to its threshold passes.
  const bool loss_ok = !(in.loss_pct > th.loss_pct);
  // The controls, probed apart from the reference host, lose no more than
  // the limit allows.
  const bool controls_fine = in.controls && !(in.controls->loss_pct > th.loss_pct);
  // Before the first lookup has answered there is no DNS finding to list.
  a.evidence.resize(r.dns_checked ? 5 : 4);
  size_t n = 0;
  put(a.evidence[n++], "Router reachable", r.router_reachable);
  put(a.evidence[n++], "Internet reachable", r.internet_reachable);
  put(a.evidence[n++], "Independent controls agreeing",
      r.controls_total < 2 || r.controls_up == 0 || r.controls_up == r.controls_total);
  if (r.dns_checked) put(a.evidence[n++], r.dns_slow ? "DNS resolving (slow: over 1 s)" : "DNS resolving", r.dns_ok);
  put(a.evidence[n++], model::kLossEvidenceLabel, loss_ok);

  auto set = [&a](std::string_view verdict, CulpritCode culprit, float confidence,
                  Severity severity,
                  IncidentKind cls) { decide(a, verdict, culprit, confidence, severity, cls); };

  // A fault at the home network on a Wi-Fi whose signal is weak is most
  // likely the signal.
  auto weak_wifi = [&] {
    const auto* n = in.network;
    if (n && n->kind() == korvanelle::v1::INTERFACE_KIND_WIFI && n->has_rssi_dbm() && n->rssi_dbm() < -69) {
      a.verdict = "Likely your Wi-Fi signal \u2014 " + std::to_string(n->rssi_dbm()) +
                  " dBm is weak. Moving closer to the router may fix it.";
    }
  };
  const std::optional<RouterFigures>& router = in.router;

  if (!r.router_reachable) {
    set("Likely local network or router issue \u2014 the default gateway stopped responding.",
        CulpritCode::Local, 0.85f, Severity::Incident, IncidentKind::LocalNetwork);
    weak_wifi();
  } else if (!r.internet_reachable) {
    const unsigned count = std::max<unsigned>(r.controls_total, 1);
    set("Likely ISP or upstream issue \u2014 your router responds, but all " + std::to_string(count) +
            " independent internet controls are unreachable.",
        CulpritCode::IspOrUpstream, r.controls_total > 1 ? 0.85f : 0.6f, Severity::Incident, IncidentKind::IspOrUpstream);
  } else if (!r.dns_ok) {
    set("DNS lookups are failing while network reachability is working. Likely a resolver issue.",
        CulpritCode::DnsResolver, 0.75f, Severity::Incident, IncidentKind::Dns);
  } else if (!loss_ok) {
    // The loss is the reference host's own: a sentence that says the host
    // still responds must not stand beside a loss its echoes deny, and
    // controls that keep answering point at the host or its path.
    const bool silent = !(in.loss_pct < 100.0f);
    if (controls_fine) {
      std::string text =
          silent ? std::string("The reference host is not responding")
                 : "The reference host is losing " + whole_percent(in.loss_pct) + "% of packets";
      text +=
          ", but router, DNS, and the independent internet controls still respond. Likely an issue "
          "at that host or on the way to it.";
      set(text, CulpritCode::Inconclusive, 0.4f, Severity::Incident, IncidentKind::Indeterminate);
    } else if (router && router->loss_pct > th.loss_pct) {
      // Loss already on the way to the router: whatever lies beyond it, the
      // home network loses packets first.
      set("Likely local network or router issue \u2014 the default gateway responds but loses " +
              whole_percent(router->loss_pct) + "% of packets.",
          CulpritCode::Local, 0.8f, Severity::Incident, IncidentKind::LocalNetwork);
      weak_wifi();
    } else if (router && router->echoes >= kRouterEchoesForClean &&
               router->beyond_loss_pct > th.loss_pct &&
               router->beyond_lost >= kBeyondLossesForClean + kBeyondPerRouterLoss * router->lost) {
      // The router answered within the limit on the very ticks whose echoes
      // beyond it were lost.
      set("Likely ISP or upstream issue \u2014 your router responds without loss, but the "
          "connection "
          "beyond it is losing " +
              whole_percent(in.loss_pct) + "% of packets.",
          CulpritCode::IspOrUpstream, 0.75f, Severity::Incident, IncidentKind::IspOrUpstream);
    } else if (silent) {
      set("The reference host is not responding, but router, DNS, and at least one internet "
          "control "
          "still respond. The source is inconclusive.",
          CulpritCode::Inconclusive, 0.4f, Severity::Incident, IncidentKind::Indeterminate);
    } else {
      set("Connection is losing " + whole_percent(in.loss_pct) +
              "% of packets, but router, DNS, and the reference host still respond. The source is "
              "inconclusive.",
          CulpritCode::Inconclusive, 0.4f, Severity::Incident, IncidentKind::Indeterminate);
    }
  } else if (in.latency_ms > th.latency_ms || in.jitter_ms > th.jitter_ms) {
    if (router && router->latency_ms > th.latency_ms) {
      set("Delay is elevated already at your router, so the queue is likely in your home network.",
          CulpritCode::Local, 0.6f, Severity::Degraded, IncidentKind::LocalNetwork);
    } else if (controls_fine && in.controls->latency_ms &&
               !(*in.controls->latency_ms > th.latency_ms)) {
      set("Delay is elevated to the reference host while the independent internet controls respond "
          "within "
          "limits. Likely an issue at that host or on the way to it.",
          CulpritCode::Inconclusive, 0.4f, Severity::Degraded, IncidentKind::Indeterminate);
    } else {
      set("Delay is elevated to the reference host, but the source is inconclusive without "
          "independent controls.",
          CulpritCode::Inconclusive, 0.4f, Severity::Degraded, IncidentKind::Indeterminate);
    }
  } else {
    set("Monitoring controls are healthy.", CulpritCode::Inconclusive, 0.7f, Severity::Healthy, IncidentKind::None);
  }

  server_rule(in, out);
}

namespace {

// Remote-service rule: only when everything local is healthy and the
// endpoint once proved it can answer within the limit.
void server_rule(const ClassifyInput& in, Classified& out) {
  model::Assessment& a = out.assessment;
  auto set = [&a](std::string_view verdict, CulpritCode culprit, float confidence,
                  Severity severity,
                  IncidentKind cls) { decide(a, verdict, culprit, confidence, severity, cls); };
  const Thresholds& th = in.thresholds;
  const ServerEndpoint* s = in.server;
  if (a.severity == Severity::Healthy && s && s->baseline() && s->window().size() >= 3) {
    const ServerLeg leg = s->leg(th);
    if (leg.present && leg.state > 0) {
      // The label is the application's or the user's: isolated, it cannot
      // reorder the sentence wherever the verdict is shown.
      set("Tracked " + util::isolate(leg.label) +
              " path is degraded while router, DNS, and independent internet controls remain healthy. "
              "Likely a remote service or service-path issue.",
          CulpritCode::RemoteService, in.server_pinned ? 0.85f : 0.72f, static_cast<Severity>(leg.state),
          leg.state == 2 ? IncidentKind::RemoteServiceIssue : IncidentKind::None);
      const size_t n = a.evidence.size();
      a.evidence.resize(n + 2);
      put(a.evidence[n], "Tracked endpoint established a healthy baseline", true);
      put(a.evidence[n + 1], "Tracked endpoint remains within limits", false);
      out.latency_ms = leg.latency_ms.value_or(0.0f);
      out.jitter_ms = leg.jitter_ms;
      out.loss_pct = leg.loss_pct;
    }
  }
}

}  // namespace

}  // namespace zr::engine
