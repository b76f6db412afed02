// One request and its answers over a libnl socket: every answer message is
// handed to `each`, until the kernel's acknowledgement, the end of a dump,
// an error answer or a failed read (the socket's receive time-out).
#pragma once

#include <functional>

struct nl_msg;
struct nl_sock;
struct nlmsghdr;

namespace app::netmon {

// Sends `msg` (which the caller still owns). True when the exchange ended
// with an acknowledgement or the end of a dump.
bool exchange(nl_sock* sock, nl_msg* msg, const std::function<void(const nlmsghdr*)>& each);

// A libnl socket connected to `protocol` (NETLINK_ROUTE, NETLINK_GENERIC),
// with a one-second receive time-out; nullptr on failure.
nl_sock* openNetlink(int protocol);

}  // namespace app::netmon
