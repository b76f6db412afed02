// The main of the benchmarks that have no other work to do at start.
#include "benchmark_args.h"

ZR_BENCHMARK_MAIN()
