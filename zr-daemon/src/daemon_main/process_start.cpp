/*
 * Derives a process's start on the wall clock from two /proc files. process_start_ms reads both as
 * text, hands each to its parser and combines the results only when both succeed. The parsers take
 * text rather than paths, so they can be checked on fixed lines. A missing file, a short line or a
 * malformed number ends as an empty optional.
 */
#include "daemon_main/process_start.h"

#include <unistd.h>

#include <charconv>
#include <fstream>
#include <sstream>

namespace zr::daemon_main {

namespace {

std::optional<std::string> slurp(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

template <typename T>
std::optional<T> number(std::string_view text) {
  T v{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The whole text has to be a number: "12x" stops at the x and gives nothing, as do an empty text
  // and a value too large for T.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

}  // namespace

std::optional<uint64_t> start_ticks(std::string_view stat_line) {
  const auto close = stat_line.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  // Field 3 (state) follows the ')' and a blank; field 22 is 19 fields on.
  std::string_view rest = stat_line.substr(close + 1);
  int field = 2;
  size_t at = 0;
  while (at < rest.size()) {
    while (at < rest.size() && rest[at] == ' ') ++at;
    size_t end = at;
    while (end < rest.size() && rest[end] != ' ' && rest[end] != '\n') ++end;
    // An empty field means the end of the text or a newline. Without this exit a newline would
    // leave the position unchanged and the loop would never end.
    if (end == at) break;
    if (++field == 22) return number<uint64_t>(rest.substr(at, end - at));
    at = end;
  }
  return std::nullopt;
}

std::optional<int64_t> boot_time_s(std::string_view proc_stat) {
  size_t at = 0;
  while (at < proc_stat.size()) {
    size_t end = proc_stat.find('\n', at);
    if (end == std::string_view::npos) end = proc_stat.size();
    std::string_view line = proc_stat.substr(at, end - at);
    if (line.rfind("btime ", 0) == 0) return number<int64_t>(line.substr(6));
    at = end + 1;
  }
  return std::nullopt;
}

std::optional<int64_t> process_start_ms(pid_t pid, const std::string& proc) {
  const long hz = ::sysconf(_SC_CLK_TCK);
  auto stat = slurp(proc + "/" + std::to_string(pid) + "/stat");
  auto system = slurp(proc + "/stat");
  if (hz <= 0 || !stat || !system) return std::nullopt;
  auto ticks = start_ticks(*stat);
  auto boot = boot_time_s(*system);
  if (!ticks || !boot) return std::nullopt;
  // Multiplying before dividing keeps the part below a second: at 100 ticks a second, 150 ticks
  // give 1500 ms, where dividing first would give 1000.
  return *boot * 1000 + static_cast<int64_t>(*ticks * 1000 / static_cast<uint64_t>(hz));
}

}  // namespace zr::daemon_main
