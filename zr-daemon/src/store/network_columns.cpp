/*
 * Converts a network context to four nullable columns and back; the kind column alone decides on
 * reading whether there was a network.
 */
#include "store/network_columns.h"

namespace zr::store {

void bind_network_columns(Stmt& stmt, int first, const korvanelle::v1::NetworkContext* network) {
  if (network == nullptr) {
    stmt.bind_null(first).bind_null(first + 1).bind_null(first + 2).bind_null(first + 3);
    return;
  }
  stmt.bind_int(first, network->kind())
      .bind_text(first + 1, network->name())
      .bind_int(first + 2, network->vpn() ? 1 : 0);
  // The getter gives 0 for an unset signal, so presence is tested first to keep a missing reading
  // apart from a stored 0.
  if (network->has_rssi_dbm()) {
    stmt.bind_int(first + 3, network->rssi_dbm());
  } else {
    stmt.bind_null(first + 3);
  }
}

std::optional<korvanelle::v1::NetworkContext> network_from_columns(const std::optional<int32_t>& kind,
                                                                   const std::optional<std::string>& name,
                                                                   const std::optional<bool>& vpn,
                                                                   const std::optional<int32_t>& rssi) {
  // A kind of 0 still yields a context; with a NULL kind the other three values are ignored.
  if (!kind) return std::nullopt;
  korvanelle::v1::NetworkContext ctx;
  ctx.set_kind(static_cast<korvanelle::v1::InterfaceKind>(*kind));
  ctx.set_name(name.value_or(""));
  ctx.set_vpn(vpn.value_or(false));
  // Left unset on NULL, so binding this context again writes NULL, not 0.
  if (rssi) ctx.set_rssi_dbm(*rssi);
  return ctx;
}

}  // namespace zr::store
