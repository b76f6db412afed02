// zr-echo-bench: sends COUNT echoes with the service's exchange to TARGET,
// INTERVAL_MS apart, and prints the median round trip and the CPU time per
// echo. For comparing against fping and ping inside the network lab only:
//   tests/lab/zr-lab exec ID zr-echo-bench 203.0.113.1 2000 5
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "echo/echo.h"

namespace {

double cpu_us() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e6 + ru.ru_utime.tv_usec + ru.ru_stime.tv_usec;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: zr-echo-bench TARGET COUNT INTERVAL_MS (inside the lab)\n");
    return 2;
  }
  if (!getenv("ZR_LAB")) {
    fprintf(stderr, "zr-echo-bench: refusing to probe outside the network lab\n");
    return 2;
  }
  auto target = probe::parse_ipv4(argv[1]);
  int count = atoi(argv[2]);
  int interval = atoi(argv[3]);
  if (!target || count <= 0 || interval < 0) return 2;
  std::vector<uint32_t> rtts;
  double cpu = 0;
  for (int i = 0; i < count; ++i) {
    double before = cpu_us();
    auto o = probe::echo_exchange(*target, probe::process_ident(), static_cast<uint16_t>(i),
                                  std::chrono::milliseconds(150));
    cpu += cpu_us() - before;
    if (o.code == 0) rtts.push_back(o.value);
    std::this_thread::sleep_for(std::chrono::milliseconds(interval));
  }
  std::sort(rtts.begin(), rtts.end());
  printf("replies=%zu/%d median_rtt_us=%u cpu_us_per_echo=%.1f\n", rtts.size(), count,
         rtts.empty() ? 0 : rtts[rtts.size() / 2], cpu / count);
  return 0;
}
