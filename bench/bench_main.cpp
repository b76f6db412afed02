// The main of the benchmarks that have no other work to do at start.
#include "bench_args.h"

ZR_BENCHMARK_MAIN()
