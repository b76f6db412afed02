// SystemView on the running kernel: rtnetlink for routes, sysfs for link
// kinds, nl80211 and /proc/net/wireless for Wi-Fi figures.
#pragma once

#include <memory>

#include "core/netmon/context.h"
#include "core/netmon/nl80211.h"
#include "core/netmon/observation.h"

namespace app::netmon {

class LiveSystem final : public SystemView {
 public:
  std::optional<int> primaryInterface() override;
  std::vector<DefaultRoute> defaultRoutes() override;
  std::string interfaceName(int index) override;
  LinkClass classify(const std::string& name) override;
  std::optional<WifiFigures> wifi(int index, const std::string& name) override;

 private:
  std::unique_ptr<Nl80211> nl_;
};

// One look at the running system, as a record. Blocking, but quick (a few
// kernel queries, each bounded by a one-second time-out).
Context readContext();

}  // namespace app::netmon
