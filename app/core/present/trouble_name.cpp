/*
 * Names a kind of trouble from either a live verdict's culprit or a recorded incident's class.
 * Both overloads return the same constants, so changing one changes the wording for both.
 */
#include "core/present/trouble_name.h"

namespace app::present {

namespace {
// Views of string literals, which live as long as the program, so callers such as headerTitle can
// pass them on without copying.
constexpr std::string_view kLocal = "Local network issue";
constexpr std::string_view kUpstream = "ISP or upstream issue";
constexpr std::string_view kDns = "DNS lookups failing";
constexpr std::string_view kRemote = "Remote service issue";
constexpr std::string_view kLoss = "Packet loss";
}  // namespace

std::string_view troubleName(Verdict::CulpritTag culprit) {
  using Tag = Verdict::CulpritTag;
  switch (culprit) {
    case Tag::local:
      return kLocal;
    case Tag::ispOrUpstream:
      return kUpstream;
    case Tag::dns:
      return kDns;
    case Tag::remoteService:
      return kRemote;
    case Tag::inconclusive:
    case Tag::legacyOutside:
      // Falls to the packet loss name, as a value outside the enumerators would.
      break;
  }
  return kLoss;
}

std::string_view troubleName(IncidentClass classification) {
  switch (classification) {
    case IncidentClass::localNetwork:
    case IncidentClass::gateway:
      return kLocal;
    case IncidentClass::ispOrUpstream:
      return kUpstream;
    case IncidentClass::dns:
      return kDns;
    case IncidentClass::remoteService:
      return kRemote;
    case IncidentClass::indeterminate:
      break;
  }
  return kLoss;
}

}  // namespace app::present
