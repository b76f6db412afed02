#include "engine/status_compare.h"

#include <gtest/gtest.h>

#include <functional>

using korvanelle::v1::Status;

namespace {

Status base() {
  Status s;
  s.mutable_metrics()->set_latency_ms(23.0f);
  s.mutable_metrics()->set_jitter_ms(2.0f);
  s.mutable_server_metrics();
  s.mutable_verdict()->set_text("Monitoring controls are healthy.");
  s.set_confidence(0.7f);
  s.set_uptime_ms(60'000);
  return s;
}

using Edit = std::function<void(Status&)>;

}  // namespace

TEST(StatusDiffers, DisplayPrecisionTable) {
  const struct {
    const char* name;
    Edit before, after;
    bool differs;
  } cases[] = {
      {"same minute", [](Status& s) { s.set_uptime_ms(60'000); }, [](Status& s) { s.set_uptime_ms(119'999); }, false},
      {"next minute", [](Status& s) { s.set_uptime_ms(119'999); }, [](Status& s) { s.set_uptime_ms(120'000); }, true},
      {"latency 23.4 to 23.6", [](Status& s) { s.mutable_metrics()->set_latency_ms(23.4f); },
       [](Status& s) { s.mutable_metrics()->set_latency_ms(23.6f); }, true},
      {"latency 23.4 to 22.6", [](Status& s) { s.mutable_metrics()->set_latency_ms(23.4f); },
       [](Status& s) { s.mutable_metrics()->set_latency_ms(22.6f); }, false},
      {"latency half rounds away from zero", [](Status& s) { s.mutable_metrics()->set_latency_ms(22.5f); },
       [](Status& s) { s.mutable_metrics()->set_latency_ms(23.4f); }, false},
      {"loss 1.04 to 1.06", [](Status& s) { s.mutable_metrics()->set_loss_pct(1.04f); },
       [](Status& s) { s.mutable_metrics()->set_loss_pct(1.06f); }, true},
      {"server loss counts too", [](Status& s) { s.mutable_server_metrics()->set_loss_pct(1.04f); },
       [](Status& s) { s.mutable_server_metrics()->set_loss_pct(1.06f); }, true},
      {"confidence 0.851 to 0.849", [](Status& s) { s.set_confidence(0.851f); },
       [](Status& s) { s.set_confidence(0.849f); }, false},
      {"ewma 0.1234 to 0.1236", [](Status& s) { s.set_ewma_loss(0.1234f); },
       [](Status& s) { s.set_ewma_loss(0.1236f); }, true},
      {"latency appears", [](Status& s) { s.mutable_metrics()->clear_latency_ms(); }, [](Status&) {}, true},
      {"tiny negative jitter rounds to zero", [](Status& s) { s.mutable_metrics()->set_jitter_ms(-0.1f); },
       [](Status& s) { s.mutable_metrics()->set_jitter_ms(0.0f); }, false},
      {"a flag", [](Status&) {}, [](Status& s) { s.set_monitoring_paused(true); }, true},
      {"the network's signal", [](Status& s) { s.mutable_network()->set_rssi_dbm(-60); },
       [](Status& s) { s.mutable_network()->set_rssi_dbm(-61); }, true},
      {"a verdict text", [](Status&) {}, [](Status& s) { s.mutable_verdict()->set_text("x"); }, true},
  };
  std::string kept;  // one buffer through all cases, as the engine keeps it
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Status a = base(), b = base();
    c.before(a);
    c.after(b);
    const Status a_copy = a;
    EXPECT_EQ(zr::engine::status_differs(b, a), c.differs);
    EXPECT_EQ(a.SerializeAsString(), a_copy.SerializeAsString());  // inputs untouched
    // In place: the same encoding, and the status exactly as it was.
    for (Status* s : {&a, &b}) {
      const std::string before = s->SerializeAsString();
      const std::string expected = zr::engine::display_encoding(*s, a.uptime_ms());
      zr::engine::display_encoding_in_place(*s, a.uptime_ms(), kept);
      EXPECT_EQ(kept, expected);
      EXPECT_EQ(s->SerializeAsString(), before);
    }
  }
}
