// The one name of each kind of trouble, in the words of the service's
// verdict for it ("Likely ISP or upstream issue — …" is an "ISP or upstream
// issue"): the popover's header and the overlay name a live incident by its
// verdict's culprit, History and the incident view name a recorded one by
// its class, and one kind of trouble reads the same in all of them.
#pragma once

#include <string_view>

#include "core/appmodel/types.h"

namespace app::present {

// local (the router stopped answering): "Local network issue"; ISP or
// upstream: "ISP or upstream issue"; DNS: "DNS lookups failing"; the
// remote service: "Remote service issue"; a source the service calls
// inconclusive (it judges loss it cannot place): "Packet loss".
std::string_view troubleName(Verdict::CulpritTag culprit);
// The same by an incident's class; the gateway class is the local network's.
std::string_view troubleName(IncidentClass classification);

}  // namespace app::present
