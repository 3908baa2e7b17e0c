/*
 * Times the grain stages on bordered CPU planes: driving noise from a per-channel piecewise-linear
 * curve, filtering of the noise into an image, and pixel interpolation. Each iteration builds its
 * stage with a frame number one higher than the last, so no two runs get the same frame.
 */
#include <array>
#include <vector>

#include "BenchBuffers.h"
#include "model/FilmLookConfig.h"
#include "stages/ProcessDrivingNoise.h"
#include "stages/ProcessFilterNoise.h"
#include "stages/ProcessPixelInterpolate.h"

namespace {

// A 128-point grain curve over the Densa4 signal range, as the stocks have.
struct GrainCurve {
  // 128 evenly spaced points from -0.1 (i = 0) to 1.1 (i = 127).
  std::vector<float> domain;
  std::array<std::vector<float>, 3> slopes, intercepts;
  GrainCurve() {
    for (int i = 0; i < 128; ++i) domain.push_back(-0.1f + 1.2f * float(i) / 127.0f);
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < 128; ++i) {
        // Slopes cycle over -0.02, -0.01, 0, 0.01 and 0.02 as (i*7+c) % 5 runs through 0 to 4; for
        // example i = 1, c = 0 gives 7 % 5 = 2, so the slope is 0.
        slopes[c].push_back(0.01f * float((i * 7 + c) % 5) - 0.02f);
        // The intercept is constant within each channel: 0.02, 0.021 and 0.022.
        intercepts[c].push_back(0.02f + 0.001f * float(c));
      }
  }
};

void BM_DrivingNoise(benchmark::State& state) {
  OFX::ImageEffect effect(nullptr);
  const OfxRectI rect = frameRect(state);
  const GrainCurve curve;
  BenchPlanes src(rect.x2, rect.y2), noise(rect.x2, rect.y2);
  // Incremented on every iteration, so each stage gets a new frame number starting from 0.
  unsigned long frame = 0;
  for (auto _ : state) {
    ProcessDrivingNoise stage(effect, curve.domain, curve.slopes, curve.intercepts, {0.3f, 0.2f, 0.25f}, src.desc,
                              noise.desc, frame++, rect);
    runStage(stage, rect);
    benchmark::ClobberMemory();
  }
  setPixelsProcessed(state);
}
BENCHMARK(BM_DrivingNoise)->EMULSA_FRAME_SIZES;

void BM_FilterNoise(benchmark::State& state) {
  OFX::ImageEffect effect(nullptr);
  const OfxRectI rect = frameRect(state);
  // Short 15-tap kernels with sigmas 1, 1.2 and 1.5, one for each of the three planes of the
  // KernelSet.
  const KernelSet kernels = {gaussian1D(1.0f, 15), gaussian1D(1.2f, 15), gaussian1D(1.5f, 15)};
  BenchPlanes noise(rect.x2, rect.y2), scratch(rect.x2, rect.y2), image(rect.x2, rect.y2);
  for (auto _ : state) {
    ProcessFilterNoise stage(effect, kernels, noise.desc, scratch.desc, image.desc, rect);
    stage.setParameter(0.5f);
    runStage(stage, rect);
    benchmark::ClobberMemory();
  }
  setPixelsProcessed(state);
}
BENCHMARK(BM_FilterNoise)->EMULSA_FRAME_SIZES;

void BM_PixelInterpolate(benchmark::State& state) {
  OFX::ImageEffect effect(nullptr);
  const OfxRectI rect = frameRect(state);
  BenchPlanes src(rect.x2, rect.y2), dst(rect.x2, rect.y2);
  // Counting starts at 1 here, not 0 as in the driving noise benchmark.
  unsigned long frame = 1;
  for (auto _ : state) {
    ProcessPixelInterpolate stage(effect, src.desc, dst.desc, frame++, 1.0f, 1.0f, rect);
    stage.setParameter(1.0f);
    runStage(stage, rect);
    benchmark::ClobberMemory();
  }
  setPixelsProcessed(state);
}
BENCHMARK(BM_PixelInterpolate)->EMULSA_FRAME_SIZES;

}  // namespace
