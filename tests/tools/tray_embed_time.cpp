// tray-embed-time: starts a tray application and tells how long it took
// until its icon sat in the XEmbed tray: a viewable window of the given
// WM_CLASS inside a window of the client that owns the tray's selection
// (_NET_SYSTEM_TRAY_S0; a window id's high bits name its client). The
// clock starts just before the fork.
//
// Usage: tray-embed-time CLASS TIMEOUT_MS LOG -- CMD [ARGS...]
// Prints "PID MILLISECONDS" and exits 0, leaving CMD running (its output
// goes to LOG); prints "PID timeout" and exits 1 when TIMEOUT_MS passed.
#include <fcntl.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
  xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(r);
  return a;
}

// Whether one of `w`'s ancestors belongs to the client `owner`.
bool insideClient(xcb_connection_t* c, xcb_window_t w, uint32_t owner, uint32_t clientBits) {
  for (int depth = 0; depth < 32; ++depth) {
    auto* t = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
    if (!t) return false;
    const xcb_window_t parent = t->parent, root = t->root;
    std::free(t);
    if (parent == root || parent == XCB_WINDOW_NONE) return false;
    if ((parent & clientBits) == owner) return true;
    w = parent;
  }
  return false;
}

bool hasClass(xcb_connection_t* c, xcb_window_t w, const std::string& cls) {
  auto* p = xcb_get_property_reply(c, xcb_get_property(c, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64),
                                   nullptr);
  bool match = false;
  if (p) {
    // "instance\0class\0"
    const char* v = static_cast<const char*>(xcb_get_property_value(p));
    const int len = xcb_get_property_value_length(p);
    const std::string both(v, std::size_t(len));
    const std::size_t cut = both.find('\0');
    match = cut != std::string::npos && both.compare(cut + 1, cls.size() + 1, cls + '\0') == 0;
    std::free(p);
  }
  return match;
}

bool viewable(xcb_connection_t* c, xcb_window_t w) {
  auto* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
  const bool v = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
  std::free(a);
  return v;
}

bool embedded(xcb_connection_t* c, xcb_window_t under, const std::string& cls, uint32_t owner,
              uint32_t clientBits) {
  auto* t = xcb_query_tree_reply(c, xcb_query_tree(c, under), nullptr);
  if (!t) return false;
  const xcb_window_t* kids = xcb_query_tree_children(t);
  std::vector<xcb_window_t> children(kids, kids + xcb_query_tree_children_length(t));
  std::free(t);
  for (xcb_window_t w : children) {
    if (hasClass(c, w, cls) && viewable(c, w) && insideClient(c, w, owner, clientBits)) return true;
    if (embedded(c, w, cls, owner, clientBits)) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6 || std::strcmp(argv[4], "--") != 0) {
    std::fputs("usage: tray-embed-time CLASS TIMEOUT_MS LOG -- CMD [ARGS...]\n", stderr);
    return 2;
  }
  const std::string cls = argv[1];
  const auto timeout = std::chrono::milliseconds(std::atol(argv[2]));
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    std::fputs("tray-embed-time: no display\n", stderr);
    return 2;
  }
  const xcb_setup_t* setup = xcb_get_setup(c);
  const xcb_window_t root = xcb_setup_roots_iterator(setup).data->root;
  const uint32_t clientBits = ~setup->resource_id_mask;
  auto* owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom(c, "_NET_SYSTEM_TRAY_S0")),
                                              nullptr);
  const uint32_t tray = owner && owner->owner != XCB_WINDOW_NONE ? owner->owner & clientBits : 0;
  std::free(owner);
  if (tray == 0) {
    std::fputs("tray-embed-time: no XEmbed tray\n", stderr);
    return 2;
  }

  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int log = open(argv[3], O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (log >= 0) {
      dup2(log, STDOUT_FILENO);
      dup2(log, STDERR_FILENO);
      close(log);
    }
    execvp(argv[5], argv + 5);
    _exit(127);
  }
  while (std::chrono::steady_clock::now() - start < timeout) {
    if (embedded(c, root, cls, tray, clientBits)) {
      const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
      std::printf("%d %.1f\n", int(pid), ms.count());
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::printf("%d timeout\n", int(pid));
  return 1;
}
