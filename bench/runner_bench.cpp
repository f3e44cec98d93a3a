// What the process runner costs on top of the child itself.
#include <benchmark/benchmark.h>

#include <chrono>

#include "host/process_runner.h"

using namespace std::chrono_literals;
using wirelet::host::Command;
using wirelet::host::output_with_timeout;

// Spawn to result for a child that does nothing.
static void BM_RunTrue(benchmark::State& state) {
  const Command command{"/bin/true", {}};
  for (auto _ : state) benchmark::DoNotOptimize(output_with_timeout(command, 10s));
}
BENCHMARK(BM_RunTrue)->Unit(benchmark::kMicrosecond)->UseRealTime();

// How long after a child's end the runner returns: the run of a 50 ms sleep, less 50 ms, less
// the cost of starting `sleep` itself (measured as `sleep 0`).
static void BM_ExitDetectionDelay(benchmark::State& state) {
  const Command zero{"/bin/sleep", {"0"}}, fifty{"/bin/sleep", {"0.05"}};
  double delaySum = 0;
  for (auto _ : state) {
    const auto a = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(output_with_timeout(zero, 10s));
    const auto b = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(output_with_timeout(fifty, 10s));
    const auto c = std::chrono::steady_clock::now();
    delaySum += std::chrono::duration<double, std::micro>((c - b) - (b - a) - 50ms).count();
  }
  state.counters["delay_us"] =
      benchmark::Counter(delaySum / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ExitDetectionDelay)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);

BENCHMARK_MAIN();
