// zr-game-fixture: stand-ins for a game and its server, for the detection
// lab (tests/lab/detect-e2e). Runs only inside the network lab.
//
//   zr-game-fixture server ADDR
//       accepts TCP on ADDR:443 and keeps every connection open; receives
//       UDP on ADDR:50000 and echoes each datagram. Until killed.
//   zr-game-fixture client ADDR [--class CLASS] [--no-traffic]
//       maps a window with WM_CLASS ("lab-game", CLASS; default "LabGame")
//       and _NET_WM_PID, keeps one TCP connection to ADDR:443 and a UDP
//       socket connected to ADDR:50000 that sends a datagram every 100 ms.
//       With --no-traffic, only the window. Prints "ready" once set up;
//       quits on SIGTERM or when standard input closes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tool_usage.h"

namespace {

// Set by the SIGTERM and SIGINT handlers that main installs, and read at the top of the loops in
// serve and client. A handler may write this type while the main flow reads it.
volatile sig_atomic_t g_stop = 0;

// Takes the port in host order and only a numeric IPv4 address, as inet_pton resolves no names. A
// bad address ends the whole process with status 2, so callers have no error to check.
sockaddr_in address(const char* host, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  if (inet_pton(AF_INET, host, &a.sin_addr) != 1) {
    std::fprintf(stderr, "zr-game-fixture: bad address %s\n", host);
    _exit(2);
  }
  return a;
}

int serve(const char* host) {
  const sockaddr_in tcpAddr = address(host, 443), udpAddr = address(host, 50000);
  const int listener = socket(AF_INET, SOCK_STREAM, 0), udp = socket(AF_INET, SOCK_DGRAM, 0);
  const int on = 1;
  // Lets a restarted server bind while connections of the previous one still linger in TIME_WAIT.
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bind(listener, reinterpret_cast<const sockaddr*>(&tcpAddr), sizeof tcpAddr) != 0 ||
      listen(listener, 64) != 0 ||
      bind(udp, reinterpret_cast<const sockaddr*>(&udpAddr), sizeof udpAddr) != 0) {
    std::perror("zr-game-fixture server");
    return 1;
  }
  // Comes only after both binds and the listen have succeeded, so whoever waits for this line can
  // start a client at once. Without the flush it would sit in the buffer when stdout is a pipe.
  std::printf("ready\n");
  std::fflush(stdout);
  // Accepted connections are neither read nor closed, which keeps them established from this side
  // until the process exits.
  std::vector<int> held;
  while (!g_stop) {
    pollfd fds[2] = {{listener, POLLIN, 0}, {udp, POLLIN, 0}};
    // Covers the timeout (0) and an interrupting signal (-1) alike: both go back to test g_stop,
    // so a stop is noticed within about 500 ms.
    if (poll(fds, 2, 500) <= 0) continue;
    if (fds[0].revents & POLLIN) {
      const int c = accept(listener, nullptr, nullptr);
      if (c >= 0) held.push_back(c);
    }
    if (fds[1].revents & POLLIN) {
      char buf[512];
      sockaddr_in from{};
      socklen_t len = sizeof from;
      // A datagram over 512 bytes is cut to the buffer, so 600 bytes come back as 512. An empty
      // one gets no echo.
      const ssize_t n = recvfrom(udp, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n > 0) sendto(udp, buf, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&from), len);
    }
  }
  return 0;
}

// The count is in items of `format` bits, not in bytes: a process id is format 32 with count 1, a
// text is format 8 with its length.
void setProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t prop, xcb_atom_t type, int format,
                 const void* data, uint32_t count) {
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, prop, type, static_cast<uint8_t>(format), count, data);
}

// Creates the atom if the server lacks it (only_if_exists is 0) and blocks for the reply. Without
// a reply the result is XCB_ATOM_NONE, and free accepts the null pointer.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
  const xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  free(r);
  return a;
}

int client(const char* host, const std::string& cls, bool traffic) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  // xcb_connect returns a connection object even on failure, so the error has to be asked for
  // rather than tested as null.
  if (xcb_connection_has_error(c)) {
    std::fprintf(stderr, "zr-game-fixture: no X display\n");
    return 1;
  }
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t w = xcb_generate_id(c);
  const uint32_t values[] = {screen->white_pixel};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 20, 20, 320, 200, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, values);
  // WM_CLASS is two strings, instance then class, each with its own terminating zero. For
  // "LabGame" that is 9 + 8 = 17 bytes, which size() counts in full while strlen would stop at 8.
  const std::string wmClass = std::string("lab-game") + '\0' + cls + '\0';
  setProperty(c, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, wmClass.data(), static_cast<uint32_t>(wmClass.size()));
  const std::string title = "Lab Arena - match 1";  // never the label
  setProperty(c, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, title.data(), static_cast<uint32_t>(title.size()));
  const uint32_t pid = static_cast<uint32_t>(getpid());
  setProperty(c, w, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, &pid, 1);
  // Mapped only after the properties are set, so a program that reacts to the window appearing can
  // already read its class and process id.
  xcb_map_window(c, w);
  xcb_flush(c);

  // Stays -1 without traffic, which is how the loop below knows not to send.
  int tcp = -1, udp = -1;
  sockaddr_in udpAddr{};
  if (traffic) {
    const sockaddr_in tcpAddr = address(host, 443);
    udpAddr = address(host, 50000);
    tcp = socket(AF_INET, SOCK_STREAM, 0);
    udp = socket(AF_INET, SOCK_DGRAM, 0);
    // The TCP connect needs the server to be listening already. The UDP one sends nothing and only
    // fixes the peer, so that send needs no address.
    if (connect(tcp, reinterpret_cast<const sockaddr*>(&tcpAddr), sizeof tcpAddr) != 0 ||
        connect(udp, reinterpret_cast<const sockaddr*>(&udpAddr), sizeof udpAddr) != 0) {
      std::perror("zr-game-fixture client");
      return 1;
    }
  }
  std::printf("ready\n");
  std::fflush(stdout);
  while (!g_stop) {
    pollfd in{0, POLLIN, 0};
    // The wait for input also paces the loop: 100 ms of silence leads to the next datagram, while
    // input is discarded and brings it forward. End of input or a read error ends the client.
    if (poll(&in, 1, 100) > 0) {
      char buf[64];
      if (read(0, buf, sizeof buf) <= 0) break;
    }
    if (udp >= 0) send(udp, "tick", 4, 0);
    while (xcb_generic_event_t* ev = xcb_poll_for_event(c)) free(ev);
    // Losing the X server ends the client with status 0, like an ordinary stop.
    if (xcb_connection_has_error(c)) break;
  }
  xcb_disconnect(c);
  return 0;
}

}  // namespace

constexpr const char kUsage[] =
    "usage: zr-game-fixture server ADDR | client ADDR [--class CLASS] [--no-traffic]\n"
    "Stand-ins for a game and its server, for the detection lab (inside it only).\n"
    "  server ADDR  accepts TCP on ADDR:443, echoes UDP on ADDR:50000, until killed\n"
    "  client ADDR  maps a game window and keeps traffic to ADDR; prints \"ready\"\n";

int main(int argc, char** argv) {
  tool::answer_help(argc, argv, kUsage);
  if (argc >= 3 && std::strcmp(argv[1], "client") == 0) {
    // Checks the options before anything is set up; the values are taken in a second pass below. A
    // --class without a value is refused as unknown.
    for (int i = 3; i < argc; ++i) {
      if (std::strcmp(argv[i], "--class") == 0 && i + 1 < argc) ++i;
      else if (std::strcmp(argv[i], "--no-traffic") != 0) {
        tool::refuse("zr-game-fixture", kUsage, std::string("unknown argument ") + argv[i]);
      }
    }
  }
  if (argc >= 3 && std::strcmp(argv[1], "server") == 0 && argc != 3) {
    tool::refuse("zr-game-fixture", kUsage, std::string("unknown argument ") + argv[3]);
  }
  signal(SIGTERM, [](int) { g_stop = 1; });
  signal(SIGINT, [](int) { g_stop = 1; });
  // Writing to a pipe or socket whose other end is gone then returns an error instead of killing
  // the process.
  signal(SIGPIPE, SIG_IGN);
  if (argc >= 3 && std::strcmp(argv[1], "server") == 0) return serve(argv[2]);
  if (argc >= 3 && std::strcmp(argv[1], "client") == 0) {
    std::string cls = "LabGame";
    bool traffic = true;
    for (int i = 3; i < argc; ++i) {
      if (std::strcmp(argv[i], "--class") == 0 && i + 1 < argc) cls = argv[++i];
      if (std::strcmp(argv[i], "--no-traffic") == 0) traffic = false;
    }
    return client(argv[2], cls, traffic);
  }
  tool::refuse("zr-game-fixture", kUsage, argc < 2 ? "" : std::string("unknown argument ") + argv[1]);
}
