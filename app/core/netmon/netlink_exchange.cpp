/*
 * Turns libnl's callback-driven receiving into one blocking call. The callbacks share a State on
 * the caller's stack: answers go to the handler, and an ending changes the status that the receive
 * loop watches.
 */
#include "core/netmon/netlink_exchange.h"

#include <netlink/msg.h>
#include <netlink/netlink.h>
#include <netlink/socket.h>
#include <sys/socket.h>

namespace app::netmon {

namespace {

struct State {
  int status = 1;  // 1 while waiting, 0 when done, below 0 on error
  const std::function<void(const nlmsghdr*)>* each = nullptr;
};

int onValid(nl_msg* m, void* arg) {
  (*static_cast<State*>(arg)->each)(nlmsg_hdr(m));
  // Moves on to the next message; the exchange ends only through the other callbacks or a failed
  // read.
  return NL_SKIP;
}

int onDone(nl_msg*, void* arg) {
  static_cast<State*>(arg)->status = 0;
  return NL_STOP;
}

int onError(sockaddr_nl*, nlmsgerr* err, void* arg) {
  // Forced below 0, so the loop ends and the result cannot pass for success.
  static_cast<State*>(arg)->status = err->error < 0 ? err->error : -1;
  return NL_STOP;
}

}  // namespace

bool exchange(nl_sock* sock, nl_msg* msg, const std::function<void(const nlmsghdr*)>& each) {
  State state;
  state.each = &each;
  nl_cb* cb = nl_cb_alloc(NL_CB_DEFAULT);
  if (cb == nullptr) return false;
  nl_cb_set(cb, NL_CB_VALID, NL_CB_CUSTOM, onValid, &state);
  nl_cb_set(cb, NL_CB_FINISH, NL_CB_CUSTOM, onDone, &state);
  nl_cb_set(cb, NL_CB_ACK, NL_CB_CUSTOM, onDone, &state);
  nl_cb_err(cb, NL_CB_CUSTOM, onError, &state);
  if (nl_send_auto(sock, msg) < 0) {
    // Skips the receive loop but still reaches the release of the callback set.
    state.status = -1;
  }
  // One receive call may bring only part of a dump, so reading goes on until the status leaves 1.
  while (state.status > 0) {
    int rc = nl_recvmsgs(sock, cb);
    if (rc < 0) state.status = rc;
  }
  nl_cb_put(cb);
  return state.status == 0;
}

nl_sock* openNetlink(int protocol) {
  nl_sock* sock = nl_socket_alloc();
  if (sock == nullptr) return nullptr;
  if (nl_connect(sock, protocol) != 0) {
    nl_socket_free(sock);
    return nullptr;
  }
  // Callers run on the application's main thread: never wait long.
  timeval tv{1, 0};
  // Without this limit a silent kernel would block the loop in exchange; on expiry the read fails
  // and ends it.
  setsockopt(nl_socket_get_fd(sock), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return sock;
}

}  // namespace app::netmon
