// The detail blur's stage with the kernel lengths of very wide frames, on one
// row of the frame's width (as a W x 1 frame renders it), and a series of
// lengths around the switch from the direct passes to the long-kernel path
// on a wide band of rows.
#include <benchmark/benchmark.h>

#include "BenchBuffers.h"
#include "model/FilmLookConfig.h"
#include "stages/ProcessRGBAFilter.h"

namespace {

void filterFrame(benchmark::State& state, int length) {
  OFX::ImageEffect effect(nullptr);
  const OfxRectI rect = frameRect(state);
  const float sigma = float(length) / 8.0f;
  const KernelSet kernels{gaussian1D(sigma, length), gaussian1D(sigma * 1.1f, length),
                          gaussian1D(sigma * 1.2f, length)};
  const uint32_t border = std::min<uint32_t>(uint32_t(length) / 2u, uint32_t(rect.x2));
  BenchPlanes src(rect.x2, rect.y2, border), dst(rect.x2, rect.y2, border), scratch(rect.x2, rect.y2, border);
  for (auto _ : state) {
    ProcessRGBAFilter stage(effect, kernels, static_cast<unsigned short>(length), src.desc, dst.desc, scratch.desc,
                            rect);
    stage.setParameter(0.7f);
    runStage(stage, rect);
    benchmark::ClobberMemory();
  }
  setPixelsProcessed(state);
  state.counters["taps"] = length;
}

// Width and height; the length is the detail filter's for that width.
void BM_WideRowFilter(benchmark::State& state) {
  filterFrame(state, getNewKernelSize(float(state.range(0)) / 4608.0f, 97));
}
BENCHMARK(BM_WideRowFilter)
    ->Args({1000000, 1})
    ->Args({4000000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Width, height and taps: bands of 16 and 256 rows with the lengths of the
// detail filter for frames from 12K (259 taps) to 100K wide.
void BM_FilterTaps(benchmark::State& state) { filterFrame(state, int(state.range(2))); }
BENCHMARK(BM_FilterTaps)
    ->Args({16384, 16, 259})
    ->Args({16384, 16, 513})
    ->Args({16384, 16, 767})
    ->Args({16384, 16, 1023})
    ->Args({16384, 16, 1025})
    ->Args({16384, 16, 1537})
    ->Args({16384, 16, 2049})
    ->Args({8192, 256, 259})
    ->Args({8192, 256, 513})
    ->Args({8192, 256, 1025})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
