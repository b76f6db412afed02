// zr-history-db: writes the most history the service keeps (see
// bench/max_history.h) into a new database, placed relative to now, so that
// a real zr-daemon started on it (inside a lab) answers over a full week.
// With --raw, a week of raw samples as the service takes them, which its
// first retention sweep folds.
//
//   zr-history-db PATH [--raw] [--now MS]
//
// PATH must not exist yet. Exit status 0 on success, 1 on failure, 2 on a
// wrong command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "max_history.h"
#include "tool_usage.h"
#include "store/store.h"
#include "util/clock.h"

namespace {

constexpr const char kUsage[] =
    "usage: zr-history-db PATH [--raw] [--now MS]\n"
    "Writes a week of history, the most the service keeps, into a new database at\n"
    "PATH (which must not exist), placed relative to now or to MS. With --raw, a\n"
    "week of raw samples as the service takes them (200 ms apart, 100 ms while the\n"
    "network is not healthy), before any retention sweep.\n";

}  // namespace

int main(int argc, char** argv) {
  tool::answer_help(argc, argv, kUsage);
  if (argc < 2) tool::refuse("zr-history-db", kUsage, "a PATH is needed");
  bool raw = false;
  std::optional<uint64_t> now_arg;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--raw") == 0) {
      raw = true;
    } else if (std::strcmp(argv[i], "--now") == 0 && i + 1 < argc) {
      now_arg = std::strtoull(argv[++i], nullptr, 10);
    } else {
      tool::refuse("zr-history-db", kUsage, "unknown argument " + std::string(argv[i]));
    }
  }
  const std::string path = argv[1];
  // An option mistaken for the path would become a database of that name.
  if (path.rfind('-', 0) == 0) tool::refuse("zr-history-db", kUsage, "unknown option " + path);
  if (std::filesystem::exists(path)) {
    std::fprintf(stderr, "zr-history-db: %s exists\n", path.c_str());
    return 1;
  }
  const uint64_t now = now_arg.value_or(zr::util::epoch_ms());
  auto opened = zr::store::Store::open(path);
  if (!opened.ok()) {
    std::fprintf(stderr, "zr-history-db: %s\n", opened.error().text().c_str());
    return 1;
  }
  if (auto r = raw ? bench::write_raw_week(*opened, now) : bench::write_max_history(*opened, now);
      !r.ok()) {
    std::fprintf(stderr, "zr-history-db: %s\n", r.error().text().c_str());
    return 1;
  }
  std::printf("%s: a week of %s up to %llu\n", path.c_str(), raw ? "raw samples" : "history",
              static_cast<unsigned long long>(now));
  return 0;
}
