/*
 * Answers the network queries from the running kernel, mostly by passing them on to helpers, and
 * builds a record from one round of them.
 */
#include "core/netmon/live_system.h"

#include <net/if.h>

#include "core/netmon/route_table.h"
#include "core/netmon/sysfs_link.h"
#include "core/netmon/wifi_figures.h"

namespace app::netmon {

std::optional<int> LiveSystem::primaryInterface() { return lookupPrimaryInterface(); }

std::vector<DefaultRoute> LiveSystem::defaultRoutes() { return listDefaultRoutes(); }

std::string LiveSystem::interfaceName(int index) {
  char buf[IF_NAMESIZE] = {};
  // The index is checked before the cast, which would turn a negative value into a large unsigned
  // one.
  if (index <= 0 || if_indextoname(static_cast<unsigned>(index), buf) == nullptr) return {};
  return buf;
}

LinkClass LiveSystem::classify(const std::string& name) { return classifyLink(kSysClassNet, name); }

std::optional<WifiFigures> LiveSystem::wifi(int index, const std::string& name) {
  // Opened at the first Wi-Fi query and then reused. After a failed open the pointer stays null,
  // so the next query tries again.
  if (!nl_) nl_ = Nl80211::open();
  return readWifi(nl_.get(), index, name);
}

Context readContext() {
  LiveSystem system;
  return buildContext(observe(system));
}

}  // namespace app::netmon
