// What the benchmarks that go through the built bundle share: the plug-in
// (EMULSA_BENCH_BUNDLE names another bundle to measure, an older build for
// comparison) and the frame they render.
#pragma once

#include <cstdlib>
#include <memory>
#include <vector>

#include "Bundle.h"
#include "Instance.h"
#include "Plugin.h"

namespace emulsa_bench {

inline emulsa::host::Plugin& emulsaPlugin() {
  const char* other = std::getenv("EMULSA_BENCH_BUNDLE");
  static std::shared_ptr<emulsa::host::Bundle> bundle =
      emulsa::host::Bundle::open(other && *other ? other : EMULSA_BUNDLE_PATH);
  return bundle->plugin("com.ORVAOpenFX.ORVAReelhue");
}

// Smooth ramps, opaque: the RGBA pixels of the benchmarks' frame.
inline std::vector<float> framePixels(int width, int height) {
  std::vector<float> pixels(size_t(width) * size_t(height) * 4);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    const float t = float(i % 1931) / 1931.0f;
    pixels[i] = 0.2f + 0.5f * t;
    pixels[i + 1] = 0.3f + 0.3f * t;
    pixels[i + 2] = 0.6f - 0.4f * t;
    pixels[i + 3] = 1.0f;
  }
  return pixels;
}

inline emulsa::host::RgbaImage benchFrame(int width, int height) {
  emulsa::host::RgbaImage image;
  image.bounds = {0, 0, width, height};
  image.pixels = framePixels(width, height);
  return image;
}

}  // namespace emulsa_bench
