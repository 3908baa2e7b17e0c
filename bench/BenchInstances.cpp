// Creating and destroying an effect instance through the bundle's entry
// points, as a host that makes one instance per frame does. The conversion
// tables are the process's, so this is the cost of the handles alone.
// EMULSA_BENCH_BUNDLE names another bundle to measure (an older build).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "BenchBundle.h"
#include "Bundle.h"
#include "Instance.h"
#include "Plugin.h"

namespace {

using namespace emulsa::host;
using namespace emulsa_bench;

void BM_CreateInstance(benchmark::State& state) {
  Plugin& plugin = emulsaPlugin();
  plugin.createInstance();  // the first one builds what the process shares
  for (auto _ : state) {
    std::unique_ptr<Instance> instance = plugin.createInstance();
    benchmark::DoNotOptimize(instance.get());
  }
}
BENCHMARK(BM_CreateInstance)->Unit(benchmark::kMicrosecond);

}  // namespace
