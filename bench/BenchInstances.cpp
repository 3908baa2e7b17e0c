// Creating and destroying an effect instance through the bundle's entry
// points, as a host that makes one instance per frame does. The conversion
// tables are the process's, so this is the cost of the handles alone.
// EMULSA_BENCH_BUNDLE names another bundle to measure (an older build).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "Bundle.h"
#include "Instance.h"
#include "Plugin.h"

namespace {

using namespace emulsa::host;

Plugin& emulsaPlugin() {
  const char* other = std::getenv("EMULSA_BENCH_BUNDLE");
  static std::shared_ptr<Bundle> bundle = Bundle::open(other && *other ? other : EMULSA_BUNDLE_PATH);
  return bundle->plugin("com.ORVAOpenFX.ORVAReelhue");
}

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
