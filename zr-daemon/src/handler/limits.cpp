/*
 * Measures the texts and the target list of a request against the limits and words the first
 * refusal. refusal picks the fields by request kind and passes them through one Check, which
 * ignores everything after its first hit. The order of the calls therefore decides which field is
 * named when several are too long.
 */
#include "handler/limits.h"

namespace zr::handler::limits {
namespace {

namespace pb = korvanelle::v1;

// Checks fields in order and keeps the first refusal.
class Check {
 public:
  // Counts bytes, not characters, and a value exactly at the limit passes. A target label of 300
  // bytes gives "target.label is too long: 300 bytes (at most 256)".
  Check& text(const char* field, const std::string& value, std::size_t limit) {
    if (!why_ && value.size() > limit) {
      why_ = std::string(field) + " is too long: " + std::to_string(value.size()) + " bytes (at most " +
             std::to_string(limit) + ")";
    }
    return *this;
  }
  Check& count(const char* field, int n, std::size_t limit) {
    if (!why_ && static_cast<std::size_t>(n) > limit) {
      why_ = std::string(field) + " has too many entries: " + std::to_string(n) + " (at most " +
             std::to_string(limit) + ")";
    }
    return *this;
  }
  // Moves the text out, so it is callable only on an expiring Check, as the last step.
  std::optional<std::string> result() && { return std::move(why_); }

 private:
  std::optional<std::string> why_;
};

void patch(Check& c, const pb::ConfigPatch& p) {
  if (p.has_monitoring()) {
    const auto& m = p.monitoring();
    c.text("monitoring.primary_target", m.primary_target(), kHostBytes);
    // Counted before the hosts are measured, so an overlong list is reported as such even when one
    // of its hosts is too long as well.
    c.count("monitoring.targets", m.targets_size(), kTargets);
    for (const auto& t : m.targets()) c.text("monitoring.targets.host", t.host(), kHostBytes);
  }
  if (p.has_overlay()) c.text("overlay.size", p.overlay().size(), kKeywordBytes);
  if (p.has_custom_target()) {
    c.text("custom_target.label", p.custom_target().label(), kLabelBytes)
        .text("custom_target.host", p.custom_target().host(), kHostBytes);
  }
}

}  // namespace

std::optional<std::string> refusal(const pb::Request& request) {
  Check c;
  switch (request.body_case()) {
    case pb::Request::kUpdateSettings:
      if (request.update_settings().has_patch()) patch(c, request.update_settings().patch());
      break;
    case pb::Request::kSetServerTarget: {
      // No presence check needed: an unset message reads as protobuf's default, whose empty texts
      // pass.
      const auto& t = request.set_server_target().target();
      c.text("target.label", t.label(), kLabelBytes).text("target.host", t.host(), kHostBytes);
      break;
    }
    case pb::Request::kSetNetworkContext:
      c.text("context.name", request.set_network_context().context().name(), kLabelBytes);
      break;
    case pb::Request::kSetRealtimeSession: {
      const auto& a = request.set_realtime_session().activity();
      c.text("activity.app_label", a.app_label(), kLabelBytes)
          .text("activity.bundle_id", a.bundle_id(), kLabelBytes)
          .text("activity.confidence", a.confidence(), kKeywordBytes)
          .text("activity.endpoint_label", a.endpoint_label(), kLabelBytes)
          .text("activity.endpoint_host", a.endpoint_host(), kHostBytes);
      break;
    }
    case pb::Request::kMarkLag:
      c.text("note", request.mark_lag().note(), kNoteBytes);
      break;
    // Other kinds, and a request without a body, pass unmeasured.
    default:
      break;
  }
  return std::move(c).result();
}

}  // namespace zr::handler::limits
