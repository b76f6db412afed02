// The shared command line (bench_args.h) for a Google Benchmark program:
// its --benchmark_* flags and nothing else.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench_args.h"

namespace bench {

// For a Google Benchmark program: answers --help, lets the library take its
// flags and refuses whatever is left.
inline void initialize(int* argc, char** argv) {
  const std::string usage =
      "usage: " + programName(argv[0]) +
      " [--benchmark_filter=REGEX] [--benchmark_list_tests] [--benchmark_repetitions=N]\n"
      "       [--benchmark_min_time=SECONDS] [--benchmark_format=console|json|csv]\n"
      "       [--benchmark_out=FILE] [--benchmark_out_format=console|json|csv] [--benchmark_...]\n"
      "Runs its benchmarks (Google Benchmark; its flags as above).\n"
      "  -h, --help  show this text\n";
  if (asksForHelp(*argc, argv)) {
    std::fputs(usage.c_str(), stdout);
    std::exit(0);
  }
  benchmark::Initialize(argc, argv);
  if (*argc > 1) refuse(usage, programName(argv[0]) + ": unknown argument " + argv[1]);
}

}  // namespace bench

// BENCHMARK_MAIN with the shared command line.
#define ZR_BENCHMARK_MAIN()              \
  int main(int argc, char** argv) {      \
    bench::initialize(&argc, argv);      \
    benchmark::RunSpecifiedBenchmarks(); \
    benchmark::Shutdown();               \
    return 0;                            \
  }
