// zr-history-db: writes the most history the service keeps (see
// bench/max_history.h) into a new database, placed relative to now, so that
// a real zr-daemon started on it (inside a lab) answers over a full week.
//
//   zr-history-db PATH [--now MS]
//
// PATH must not exist yet. Exit status 0 on success, 1 on failure, 2 on a
// wrong command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "max_history.h"
#include "tool_usage.h"
#include "store/store.h"
#include "util/clock.h"

namespace {

constexpr const char kUsage[] =
    "usage: zr-history-db PATH [--now MS]\n"
    "Writes a week of history, the most the service keeps, into a new database at\n"
    "PATH (which must not exist), placed relative to now or to MS.\n";

}  // namespace

int main(int argc, char** argv) {
  tool::answer_help(argc, argv, kUsage);
  if (argc != 2 && !(argc == 4 && std::strcmp(argv[2], "--now") == 0)) {
    tool::refuse("zr-history-db", kUsage, argc < 2 ? "a PATH is needed" : "unknown argument " + std::string(argv[argc == 4 ? 2 : argc - 1]));
  }
  const std::string path = argv[1];
  // An option mistaken for the path would become a database of that name.
  if (path.rfind('-', 0) == 0) tool::refuse("zr-history-db", kUsage, "unknown option " + path);
  if (std::filesystem::exists(path)) {
    std::fprintf(stderr, "zr-history-db: %s exists\n", path.c_str());
    return 1;
  }
  const uint64_t now = argc == 4 ? std::strtoull(argv[3], nullptr, 10) : zr::util::epoch_ms();
  auto opened = zr::store::Store::open(path);
  if (!opened.ok()) {
    std::fprintf(stderr, "zr-history-db: %s\n", opened.error().text().c_str());
    return 1;
  }
  if (auto r = bench::write_max_history(*opened, now); !r.ok()) {
    std::fprintf(stderr, "zr-history-db: %s\n", r.error().text().c_str());
    return 1;
  }
  std::printf("%s: a week of history up to %llu\n", path.c_str(), static_cast<unsigned long long>(now));
  return 0;
}
