/*
 * Times the conversion between an interleaved RGBA float image and three bordered float planes, in
 * both directions, at each frame size. Buffers are built once, outside the timed loop, while each
 * iteration constructs a new stage and runs it through runStage, so stage construction is part of
 * the measured time.
 */
#include "BenchBuffers.h"
#include "stages/ProcessConvertFromPlanarAlpha.h"
#include "stages/ProcessConvertToPlanar.h"

namespace {

void BM_ConvertToPlanar(benchmark::State& state) {
  OFX::ImageEffect effect(nullptr);
  const OfxRectI rect = frameRect(state);
  BenchImage src(rect.x2, rect.y2);
  BenchPlanes planes(rect.x2, rect.y2);
  for (auto _ : state) {
    ProcessConvertToPlanar stage(effect, &src.image, planes.desc);
    runStage(stage, rect);
    // Keeps the compiler from treating the stage's writes as dead and dropping them.
    benchmark::ClobberMemory();
  }
  setPixelsProcessed(state);
}
BENCHMARK(BM_ConvertToPlanar)->EMULSA_FRAME_SIZES;

void BM_ConvertFromPlanarAlpha(benchmark::State& state) {
  OFX::ImageEffect effect(nullptr);
  const OfxRectI rect = frameRect(state);
  // Two RGBA images: the stage writes colour to one and takes the other as its alpha image.
  BenchImage dst(rect.x2, rect.y2), alpha(rect.x2, rect.y2);
  BenchPlanes planes(rect.x2, rect.y2);
  for (auto _ : state) {
    ProcessConvertFromPlanarAlpha stage(effect, planes.desc, &dst.image, &alpha.image);
    runStage(stage, rect);
    benchmark::ClobberMemory();
  }
  setPixelsProcessed(state);
}
BENCHMARK(BM_ConvertFromPlanarAlpha)->EMULSA_FRAME_SIZES;

}  // namespace
