// The smaps walk of startup_pages.h (a template, so tests feed it text).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

namespace zr::daemon_main {

template <typename F>
void for_each_droppable(std::string_view smaps, F&& drop) {
  uintptr_t start = 0, end = 0;
  Mapping m;
  bool open = false;
  auto flush = [&] {
    if (open && droppable(m) && end > start) drop(start, static_cast<size_t>(end - start));
    open = false;
  };
  while (!smaps.empty()) {
    const size_t nl = smaps.find('\n');
    std::string_view line = smaps.substr(0, nl);
    smaps = nl == std::string_view::npos ? std::string_view() : smaps.substr(nl + 1);
    // A mapping's header: "start-end perms offset dev inode [path]".
    const size_t dash = line.find('-');
    const size_t space = line.find(' ');
    if (dash != std::string_view::npos && space != std::string_view::npos && dash < space &&
        line.find(':') > space) {
      flush();
      const std::string head(line);
      char* after = nullptr;
      start = std::strtoull(head.c_str(), &after, 16);
      end = std::strtoull(after + 1, &after, 16);
      // perms, offset, dev, inode
      std::string_view rest = line.substr(space + 1);
      if (rest.size() < 4) continue;
      m = Mapping{};
      m.writable = rest[1] == 'w';
      m.shared = rest[3] == 's';
      size_t field = 0, i = 0;
      std::string_view inode;
      while (i < rest.size() && field < 4) {
        while (i < rest.size() && rest[i] == ' ') ++i;
        const size_t b = i;
        while (i < rest.size() && rest[i] != ' ') ++i;
        if (field == 3) inode = rest.substr(b, i - b);
        ++field;
      }
      m.from_file = !inode.empty() && inode != "0";
      open = true;
      continue;
    }
    if (open && line.substr(0, 10) == "Anonymous:") {
      m.anonymous_kib = std::strtoull(std::string(line.substr(10)).c_str(), nullptr, 10);
    }
  }
  flush();
}

}  // namespace zr::daemon_main
