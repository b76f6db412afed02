// The smaps walk of startup_pages.h (a template, so tests feed it files of their own).
#pragma once

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace zr::daemon_main {

namespace detail {

// Fed the lines of smaps one at a time, without their newline; calls
// `drop(start, length)` for each droppable mapping once its lines are over.
template <typename F>
class DroppableWalk {
 public:
  explicit DroppableWalk(F& drop) : drop_(drop) {}

  void line(std::string_view line) {
    // A mapping's header: "start-end perms offset dev inode [path]".
    const size_t dash = line.find('-');
    const size_t space = line.find(' ');
    if (dash != std::string_view::npos && space != std::string_view::npos && dash < space &&
        line.find(':') > space) {
      finish();
      start_ = hex(line.substr(0, dash));
      end_ = hex(line.substr(dash + 1, space - dash - 1));
      // perms, offset, dev, inode
      std::string_view rest = line.substr(space + 1);
      if (rest.size() < 4) return;
      m_ = Mapping{};
      m_.writable = rest[1] == 'w';
      m_.shared = rest[3] == 's';
      size_t field = 0, i = 0;
      std::string_view inode;
      while (i < rest.size() && field < 4) {
        while (i < rest.size() && rest[i] == ' ') ++i;
        const size_t b = i;
        while (i < rest.size() && rest[i] != ' ') ++i;
        if (field == 3) inode = rest.substr(b, i - b);
        ++field;
      }
      m_.from_file = !inode.empty() && inode != "0";
      open_ = true;
      return;
    }
    if (open_ && line.substr(0, 10) == "Anonymous:") {
      std::string_view n = line.substr(10);
      while (!n.empty() && n.front() == ' ') n.remove_prefix(1);
      size_t kib = 0;
      std::from_chars(n.data(), n.data() + n.size(), kib);
      m_.anonymous_kib = kib;
    }
  }

  void finish() {
    if (open_ && droppable(m_) && end_ > start_) drop_(start_, static_cast<size_t>(end_ - start_));
    open_ = false;
  }

 private:
  static uintptr_t hex(std::string_view s) {
    uintptr_t v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v, 16);
    return v;
  }

  F& drop_;
  uintptr_t start_ = 0, end_ = 0;
  Mapping m_;
  bool open_ = false;
};

}  // namespace detail

template <typename F>
bool for_each_droppable_in(int fd, std::span<char> buffer, F&& drop) {
  detail::DroppableWalk<std::remove_reference_t<F>> walk(drop);
  size_t have = 0;
  bool cut = false;  // skipping the rest of a line longer than the buffer
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data() + have, buffer.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    have += static_cast<size_t>(n);
    std::string_view text(buffer.data(), have);
    size_t nl;
    while ((nl = text.find('\n')) != std::string_view::npos) {
      if (!cut) walk.line(text.substr(0, nl));
      cut = false;
      text.remove_prefix(nl + 1);
    }
    if (text.size() == buffer.size()) {
      // One line fills the buffer: what the walk reads of it comes first.
      if (!cut) walk.line(text);
      cut = true;
      have = 0;
      continue;
    }
    if (!text.empty()) std::memmove(buffer.data(), text.data(), text.size());
    have = text.size();
  }
  if (have > 0 && !cut) walk.line(std::string_view(buffer.data(), have));
  walk.finish();
  return true;
}

}  // namespace zr::daemon_main
