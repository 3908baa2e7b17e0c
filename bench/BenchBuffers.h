// Frame-sized buffers for the stage benchmarks: planar buffers on vector
// storage with the CPU render's border, and RGBA float images.
#pragma once

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include "device/PlanarPixel.h"
#include "support/ofxsImageEffect.h"

// Border of the CPU render for the longest detail filter (73 taps).
constexpr uint32_t kBenchBorder = 36;

struct BenchPlanes {
  std::array<std::vector<float>, 3> storage;
  PlanarPixel desc;
  BenchPlanes(int w, int h, uint32_t border = kBenchBorder) {
    desc.width = uint32_t(w) + 2 * border;
    desc.height = uint32_t(h);  // margins at the sides only, as in a render
    desc.border = border;
    for (int c = 0; c < 3; ++c) {
      storage[c].resize(size_t(desc.width) * desc.height);
      // A smooth mid-range signal with some detail, margins included.
      for (size_t i = 0; i < storage[c].size(); ++i)
        storage[c][i] = 0.35f + 0.1f * float(c) + 0.05f * float(int(i % 97) - 48) / 48.0f;
      desc.planes[c] = storage[c].data();
    }
  }
};

struct BenchImage {
  OfxRectI bounds;
  std::vector<float> data;
  OFX::Image image;
  BenchImage(int w, int h)
      : bounds{0, 0, w, h},
        data(size_t(w) * size_t(h) * 4),
        image(data.data(), bounds, w * 4 * int(sizeof(float)), OFX::eBitDepthFloat, OFX::ePixelComponentRGBA) {
    for (size_t i = 0; i < data.size(); ++i) data[i] = (i % 4 == 3) ? 1.0f : 0.2f + 0.6f * float(i % 251) / 251.0f;
  }
};

inline OfxRectI frameRect(const benchmark::State& state) {
  return {0, 0, int(state.range(0)), int(state.range(1))};
}

inline void setPixelsProcessed(benchmark::State& state) {
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0) * state.range(1));
}

// Host threads for the stage benchmarks: EMULSA_BENCH_THREADS, 1 unless set.
inline unsigned benchThreads() {
  const char* text = std::getenv("EMULSA_BENCH_THREADS");
  const int n = text ? std::atoi(text) : 1;
  return n > 1 ? unsigned(n) : 1u;
}

// Runs a stage the way the render does on the CPU path: preparation, then
// the window split into bands over benchThreads() threads.
template <typename Stage>
void runStage(Stage& stage, OfxRectI window) {
  stage.setRenderWindow(window);
  const unsigned threads = benchThreads();
  if (threads == 1) {
    stage.process();
    return;
  }
  stage.preProcess();
  std::vector<std::thread> bands;
  for (unsigned i = 0; i < threads; ++i) bands.emplace_back([&stage, i, threads] { stage.multiThreadFunction(i, threads); });
  for (std::thread& band : bands) band.join();
  stage.postProcess();
}

#define EMULSA_FRAME_SIZES Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->UseRealTime()
