/*
 * Checks refusal from both sides of each limit. The first test is driven by a table in which every
 * row fills a single field, so a refusal can only come from that field and has to name it. The
 * second covers the entry count of the target list and requests that no limit applies to.
 */
#include "handler/limits.h"

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace zr::handler::limits {
namespace {

namespace pb = korvanelle::v1;

// A request with one field filled by `fill` with `n` bytes.
struct Field {
  // The name exactly as the refusal text spells it; it is compared literally, so renaming a field
  // there has to be matched here.
  const char* name;
  std::size_t limit;
  // Sets the field through mutable_ calls, which also create the messages around it. That makes
  // the presence checks for the patch and its sections succeed, so the text is really measured.
  std::function<void(pb::Request&, const std::string&)> fill;
};

TEST(Limits, EachTextUpToItsLimitAndNotOneByteMore) {
  const Field fields[] = {
      {"monitoring.primary_target", kHostBytes,
       [](pb::Request& r, const std::string& v) {
         r.mutable_update_settings()->mutable_patch()->mutable_monitoring()->set_primary_target(v);
       }},
      {"monitoring.targets.host", kHostBytes,
       [](pb::Request& r, const std::string& v) {
         // Adds one entry only, far below the count limit, so the host length alone decides.
         r.mutable_update_settings()->mutable_patch()->mutable_monitoring()->add_targets()->set_host(v);
       }},
      {"overlay.size", kKeywordBytes,
       [](pb::Request& r, const std::string& v) {
         r.mutable_update_settings()->mutable_patch()->mutable_overlay()->set_size(v);
       }},
      {"custom_target.label", kLabelBytes,
       [](pb::Request& r, const std::string& v) {
         r.mutable_update_settings()->mutable_patch()->mutable_custom_target()->set_label(v);
       }},
      {"custom_target.host", kHostBytes,
       [](pb::Request& r, const std::string& v) {
         r.mutable_update_settings()->mutable_patch()->mutable_custom_target()->set_host(v);
       }},
      {"target.label", kLabelBytes,
       [](pb::Request& r, const std::string& v) { r.mutable_set_server_target()->mutable_target()->set_label(v); }},
      {"target.host", kHostBytes,
       [](pb::Request& r, const std::string& v) { r.mutable_set_server_target()->mutable_target()->set_host(v); }},
      {"context.name", kLabelBytes,
       [](pb::Request& r, const std::string& v) { r.mutable_set_network_context()->mutable_context()->set_name(v); }},
      {"activity.app_label", kLabelBytes,
       [](pb::Request& r, const std::string& v) {
         r.mutable_set_realtime_session()->mutable_activity()->set_app_label(v);
       }},
      {"activity.bundle_id", kLabelBytes,
       [](pb::Request& r, const std::string& v) {
         r.mutable_set_realtime_session()->mutable_activity()->set_bundle_id(v);
       }},
      {"activity.confidence", kKeywordBytes,
       [](pb::Request& r, const std::string& v) {
         r.mutable_set_realtime_session()->mutable_activity()->set_confidence(v);
       }},
      {"activity.endpoint_label", kLabelBytes,
       [](pb::Request& r, const std::string& v) {
         r.mutable_set_realtime_session()->mutable_activity()->set_endpoint_label(v);
       }},
      {"activity.endpoint_host", kHostBytes,
       [](pb::Request& r, const std::string& v) {
         r.mutable_set_realtime_session()->mutable_activity()->set_endpoint_host(v);
       }},
      {"note", kNoteBytes, [](pb::Request& r, const std::string& v) { r.mutable_mark_lag()->set_note(v); }},
  };
  for (const auto& f : fields) {
    SCOPED_TRACE(f.name);
    pb::Request fits;
    // Exactly at the limit must pass. For a host that is 253 bytes, and the request below with 254
    // must be refused with "254 bytes (at most 253)".
    f.fill(fits, std::string(f.limit, 'a'));
    EXPECT_EQ(refusal(fits), std::nullopt);
    // A fresh request, because filling the first one again would append a second entry for the
    // target list.
    pb::Request over;
    f.fill(over, std::string(f.limit + 1, 'a'));
    EXPECT_EQ(refusal(over), std::string(f.name) + " is too long: " + std::to_string(f.limit + 1) +
                                 " bytes (at most " + std::to_string(f.limit) + ")");
  }
}

TEST(Limits, ListsAndWhatIsNotKept) {
  pb::Request targets;
  auto* m = targets.mutable_update_settings()->mutable_patch()->mutable_monitoring();
  // Short hosts, so that only the number of entries can cause a refusal: 32 pass, and the one
  // added below makes 33.
  for (std::size_t i = 0; i < kTargets; ++i) m->add_targets()->set_host("192.0.2.1");
  EXPECT_EQ(refusal(targets), std::nullopt);
  m->add_targets()->set_host("192.0.2.1");
  EXPECT_EQ(refusal(targets), "monitoring.targets has too many entries: 33 (at most 32)");

  // Texts that are only looked up, never kept, are not limited here.
  pb::Request lookup;
  // Far above every text limit, yet accepted, since this kind has no case in refusal.
  lookup.mutable_get_incident()->set_id(std::string(100'000, 'i'));
  EXPECT_EQ(refusal(lookup), std::nullopt);
  // A request with no body set must pass as well; rejecting it is not the job of the limits.
  pb::Request nothing;
  EXPECT_EQ(refusal(nothing), std::nullopt);
}

}  // namespace
}  // namespace zr::handler::limits
