/*
 * Times the 3D LUT stage on an RGBA float image at each frame size, with and without input and
 * output conversions, and once for each SIMD instruction set the machine offers. The stage works
 * in place, so the image is restored from a saved copy before every iteration, with timing paused
 * during the copy. The SIMD variant forces a target before its loop and resets it afterwards.
 */
#include <algorithm>
#include <random>
#include <vector>

#include "BenchBuffers.h"
#include "model/LogEncoding.h"
#include "stages/Process3DLUT.h"
#include "kernel/SimdTarget.h"

namespace {

// Seed 1 makes the table the same on every run: 33^3 = 35937 entries of random values in [0, 1).
std::vector<orva_vec3<float>> lookTable() {
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> dist(0.0f, 1.0f);
  std::vector<orva_vec3<float>> t(33 * 33 * 33);
  for (auto& e : t) e = {dist(rng), dist(rng), dist(rng)};
  return t;
}

// Second dimension of the I/O space: 0 no conversions, 1 interpolating
// output conversion, 3 truncating input and output conversions.
void BM_3DLUT(benchmark::State& state) {
  OFX::ImageEffect effect(nullptr);
  const OfxRectI rect = frameRect(state);
  const std::vector<orva_vec3<float>> table = lookTable();
  CSConversion bypass, lin, log;
  bypass.bypass = true;
  lin.isLinRange = true;
  lin.lut.resize(kLinTableSize);
  log.lut.resize(kLogTableSize);
  // Both conversion tables are identity ramps i/size, so every entry lies in [0, 1).
  for (int i = 0; i < kLinTableSize; ++i) lin.lut[i] = float(i) / float(kLinTableSize);
  for (int i = 0; i < kLogTableSize; ++i) log.lut[i] = float(i) / float(kLogTableSize);
  // Third argument 0 selects bypass and 1 selects lin for the output, and any other value selects
  // log; only 3 also sets the input to log, so 3 traces to out = &log, in = &log.
  CSConversion* out = state.range(2) == 0 ? &bypass : state.range(2) == 1 ? &lin : &log;
  CSConversion* in = state.range(2) == 3 ? &log : &bypass;
  BenchImage image(rect.x2, rect.y2);
  // The pristine pixels, copied back before each iteration.
  const std::vector<float> original = image.data;
  for (auto _ : state) {
    // The copy is left out of the measured time.
    state.PauseTiming();
    std::copy(original.begin(), original.end(), image.data.begin());  // the stage works in place
    state.ResumeTiming();
    Process3DLUT stage(effect, table, 33, out, in);
    stage.setSrcImg(&image.image);
    stage.setParameter(0.8f);
    runStage(stage, rect);
    benchmark::ClobberMemory();
  }
  setPixelsProcessed(state);
}
// The print look (no conversions) on each instruction set: 0 plain x86-64,
// 1 AVX2, 2 AVX-512, as the machines of a farm would run it.
void BM_3DLUTOnTarget(benchmark::State& state) {
  // The third benchmark argument is read as a SimdTarget value.
  const auto target = static_cast<SimdTarget>(state.range(2));
  const std::vector<SimdTarget> available = availableSimdTargets();
  // A target that this CPU cannot run is reported as skipped rather than timed.
  if (std::find(available.begin(), available.end(), target) == available.end()) {
    state.SkipWithError("instruction set not available");
    return;
  }
  // Set before the stage is built and undone by resetSimdTarget after the loop, so later
  // benchmarks go back to the normal target selection.
  forceSimdTarget(target);
  OFX::ImageEffect effect(nullptr);
  const OfxRectI rect = frameRect(state);
  const std::vector<orva_vec3<float>> table = lookTable();
  CSConversion bypass;
  bypass.bypass = true;
  BenchImage image(rect.x2, rect.y2);
  const std::vector<float> original = image.data;
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(original.begin(), original.end(), image.data.begin());
    state.ResumeTiming();
    Process3DLUT stage(effect, table, 33, &bypass, &bypass);
    stage.setSrcImg(&image.image);
    stage.setParameter(0.8f);
    runStage(stage, rect);
    benchmark::ClobberMemory();
  }
  resetSimdTarget();
  setPixelsProcessed(state);
}
BENCHMARK(BM_3DLUTOnTarget)->Args({1920, 1080, 0})->Args({1920, 1080, 1})->Args({1920, 1080, 2})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK(BM_3DLUT)
    ->Args({1920, 1080, 0})
    ->Args({3840, 2160, 0})
    ->Args({1920, 1080, 1})
    ->Args({3840, 2160, 1})
    ->Args({1920, 1080, 3})
    ->Args({3840, 2160, 3})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
