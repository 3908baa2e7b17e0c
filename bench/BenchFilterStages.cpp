/*
 * Times the gain, separable filter and sharpen stages on bordered CPU planes. Shared inputs such
 * as kernel sets and the log tables are built before the timed loop, and each iteration constructs
 * a fresh stage, sets its parameter and runs it through runStage. BM_RGBAFilter takes its tap
 * count from a third argument and widens the plane margins to match.
 */
#include <algorithm>
#include <vector>

#include "BenchBuffers.h"
#include "model/FilmLookConfig.h"
#include "model/LogEncoding.h"
#include "stages/ProcessRGBAFilter.h"
#include "stages/ProcessRGBAFilterSharpen.h"
#include "stages/ProcessRGBAGain.h"

namespace {

constexpr unsigned short kDetailLength = 73;
constexpr unsigned short kHalationLength = 25;

// Three kernels of equal length whose sigmas are 1, 1.1 and 1.2 times the given one; for 73 taps
// at sigma 73/8 that is 9.125, about 10.04 and 10.95.
KernelSet gaussians(float sigma, int length) {
  return {gaussian1D(sigma, length), gaussian1D(sigma * 1.1f, length), gaussian1D(sigma * 1.2f, length)};
}

// Both tables are filled together by makeLogEnDecoder at construction.
struct Tables {
  std::vector<float> decode = std::vector<float>(kLogTableSize);
  std::vector<float> encode = std::vector<float>(kLinTableSize);
  Tables() { makeLogEnDecoder(decode.data(), encode.data()); }
};

// Function-local static, so the tables are built on first use and then shared by every benchmark
// in the file.
const Tables& tables() {
  static const Tables t;
  return t;
}

void BM_RGBAGain(benchmark::State& state) {
  OFX::ImageEffect effect(nullptr);
  const OfxRectI rect = frameRect(state);
  BenchPlanes src(rect.x2, rect.y2), dst(rect.x2, rect.y2);
  // Copied out of the shared const tables once, before timing, and the stage gets a pointer into
  // this copy.
  std::vector<float> encode = tables().encode;
  for (auto _ : state) {
    ProcessRGBAGain stage(effect, {0.2f, 0.1f, 0.05f}, src.desc, dst.desc, rect, encode.data());
    stage.setParameter(0.8f);
    runStage(stage, rect);
    benchmark::ClobberMemory();
  }
  setPixelsProcessed(state);
}
BENCHMARK(BM_RGBAGain)->EMULSA_FRAME_SIZES;

void BM_RGBAFilter(benchmark::State& state) {
  OFX::ImageEffect effect(nullptr);
  const OfxRectI rect = frameRect(state);
  // The tap count comes from the third benchmark argument (97, 73 or 25).
  const auto length = static_cast<unsigned short>(state.range(2));
  const KernelSet kernels = gaussians(float(length) / 8.0f, length);
  // Margins as wide as the kernel's reach, as the render keeps them.
  const uint32_t border = std::max<uint32_t>(kBenchBorder, length / 2u);
  // Source, destination and scratch all get the same border, so each plane's row stride is width
  // plus twice that border.
  BenchPlanes src(rect.x2, rect.y2, border), dst(rect.x2, rect.y2, border), scratch(rect.x2, rect.y2, border);
  for (auto _ : state) {
    ProcessRGBAFilter stage(effect, kernels, length, src.desc, dst.desc, scratch.desc, rect);
    stage.setParameter(0.7f);
    runStage(stage, rect);
    benchmark::ClobberMemory();
  }
  setPixelsProcessed(state);
}
// Third argument: taps (97 and 73 the detail filters, 25 the halation).
BENCHMARK(BM_RGBAFilter)
    ->Args({1920, 1080, 97})
    ->Args({3840, 2160, 97})
    ->Args({1920, 1080, kDetailLength})
    ->Args({3840, 2160, kDetailLength})
    ->Args({1920, 1080, kHalationLength})
    ->Args({3840, 2160, kHalationLength})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RGBAFilterSharpen(benchmark::State& state) {
  OFX::ImageEffect effect(nullptr);
  const OfxRectI rect = frameRect(state);
  const KernelSet kernels = gaussians(4.0f, kDetailLength);
  BenchPlanes src(rect.x2, rect.y2), dst(rect.x2, rect.y2), scratch(rect.x2, rect.y2);
  std::vector<float> decode = tables().decode;
  // A conversion marked bypass, so the sharpen runs without a colour-space conversion.
  CSConversion bypass;
  bypass.bypass = true;
  for (auto _ : state) {
    ProcessRGBAFilterSharpen stage(effect, kernels, {0.5f, 0.5f, 0.5f}, kDetailLength, src.desc, dst.desc,
                                   scratch.desc, rect, decode.data(), &bypass);
    stage.setParameter(0.7f);
    runStage(stage, rect);
    benchmark::ClobberMemory();
  }
  setPixelsProcessed(state);
}
BENCHMARK(BM_RGBAFilterSharpen)->EMULSA_FRAME_SIZES;

}  // namespace
