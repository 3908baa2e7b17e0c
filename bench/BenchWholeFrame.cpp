// The whole film look on one frame, through the OpenFX entry points of the
// built bundle, as a host renders it (weave on), on one host thread and on
// two. EMULSA_BENCH_BUNDLE names another bundle to measure (an older build,
// for comparison).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "BenchBundle.h"
#include "Bundle.h"
#include "Instance.h"
#include "OpenClDevice.h"
#include "Plugin.h"

namespace {

using namespace emulsa::host;
using namespace emulsa_bench;

// Renders one frame per iteration, each at the next frame number, so grain
// and weave change as in playback; throughput in pixels per second. As a
// production host does, the host keeps its frames: the source is read where
// it is and the output goes into the previous frame's memory.
void renderFrames(benchmark::State& state, Instance& instance, const RenderRequest& setup) {
  double frame = 1.0;
  std::vector<float> output;
  for (auto _ : state) {
    RenderRequest request = setup;
    request.time = frame++;
    request.outputAsRgba = true;
    request.outputStorage = std::move(output);
    RenderResult result = instance.render(std::move(request));
    if (result.status != kOfxStatOK) state.SkipWithError("render failed");
    benchmark::DoNotOptimize(result.pixels.data());
    output = std::move(result.pixels);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
}

void BM_WholeFrame(benchmark::State& state) {
  auto instance = emulsaPlugin().createInstance();
  instance->setDouble("weave", 0.5);
  instance->setChoice("colorSpaceTransform", "Linear/Prima4");
  const RgbaImage source = benchFrame(int(state.range(0)), int(state.range(1)));
  RenderRequest request;
  request.sharedSource = &source;
  request.threads = unsigned(state.range(2));
  renderFrames(state, *instance, request);
}
// Width, height, host threads.
BENCHMARK(BM_WholeFrame)
    ->Args({1920, 1080, 1})
    ->Args({1920, 1080, 2})
    ->Args({3840, 2160, 1})
    ->Args({3840, 2160, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same frame rendered on OpenCL (first device of the first platform): the
// host uploads the source, the plug-in runs every stage on the queue, the
// host waits and reads the output back.
void BM_WholeFrameOpenCl(benchmark::State& state) {
  std::string error;
  static std::unique_ptr<OpenClDevice> device = OpenClDevice::open(0, 0, error);
  if (!device) {
    state.SkipWithError(error.c_str());
    return;
  }
  auto instance = emulsaPlugin().createInstance();
  instance->setDouble("weave", 0.5);
  instance->setChoice("colorSpaceTransform", "Linear/Prima4");
  RenderRequest request;
  request.source = benchFrame(int(state.range(0)), int(state.range(1)));
  request.openCLDevice = device.get();
  renderFrames(state, *instance, request);
}
BENCHMARK(BM_WholeFrameOpenCl)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
