// Very wide and very tall frames through the bundle's entry points, against
// a square frame of the same pixel count: the film look's time should follow
// the pixel count whatever the aspect ratio. EMULSA_BENCH_BUNDLE names an
// older build to compare with (its widest frames take minutes).
#include <benchmark/benchmark.h>

#include "BenchBundle.h"

namespace {

using namespace emulsa::host;
using namespace emulsa_bench;

void BM_WideFrame(benchmark::State& state) {
  auto instance = emulsaPlugin().createInstance();
  const RgbaImage source = benchFrame(int(state.range(0)), int(state.range(1)));
  std::vector<float> output;
  double frame = 1.0;
  for (auto _ : state) {
    RenderRequest request;
    request.sharedSource = &source;
    request.threads = unsigned(state.range(2));
    request.time = frame++;
    request.outputAsRgba = true;
    request.outputStorage = std::move(output);
    RenderResult result = instance->render(std::move(request));
    if (result.status != kOfxStatOK) state.SkipWithError("render failed");
    benchmark::DoNotOptimize(result.pixels.data());
    output = std::move(result.pixels);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
}
// Width, height, host threads.
BENCHMARK(BM_WideFrame)
    ->Args({2000, 2000, 2})
    ->Args({1000000, 1, 2})
    ->Args({4000000, 1, 2})
    ->Args({1, 4000000, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

}  // namespace
