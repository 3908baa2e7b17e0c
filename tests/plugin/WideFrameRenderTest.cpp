// Frames wide enough that the detail filters run with more than a thousand
// taps, through the built bundle as a host renders them.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Bundle.h"
#include "Instance.h"
#include "Plugin.h"

using namespace emulsa::host;

namespace {

Plugin& emulsa() {
  static std::shared_ptr<Bundle> bundle = Bundle::open(EMULSA_BUNDLE_PATH);
  return bundle->plugin("com.ORVAOpenFX.ORVAReelhue");
}

// Ramps with a step every 1000 pixels and a bright pixel near each end.
RgbaImage wideFrame(int width, int height) {
  RgbaImage image;
  image.bounds = {0, 0, width, height};
  image.pixels.resize(size_t(width) * size_t(height) * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      float* p = &image.pixels[(size_t(y) * size_t(width) + size_t(x)) * 4];
      p[0] = 0.1f + 0.6f * float(x) / float(width);
      p[1] = (x / 1000 + y) % 2 ? 0.6f : 0.25f;
      p[2] = 0.2f + 0.1f * float(y);
      p[3] = 1.0f;
      if (x == 3 || x == width - 4) p[0] = p[1] = p[2] = 0.95f;
    }
  return image;
}

RenderResult render(const RgbaImage& source, unsigned threads) {
  auto instance = emulsa().createInstance();
  instance->setChoice("negStock", "200T");  // 97-tap detail filters at the reference width
  instance->setDouble("weave", 0.0);
  RenderRequest request;
  request.time = 2.0;
  request.source = source;
  request.threads = threads;
  return instance->render(request);
}

// 48,700 pixels wide: 1025-tap detail filters (at 52 rows the columns are
// filtered by FFT too). Bands of rows on any number of threads give the same
// bytes, and the output is finite everywhere, edges included.
TEST(WideFrameRender, LongDetailFiltersGiveTheSameBytesOnAnyNumberOfThreads) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // Two and a half million pixels a render are too slow there; the stage
  // tests cover the column transforms under the sanitizers.
  const int heights[] = {1};
#else
  const int heights[] = {1, 52};
#endif
  for (int height : heights) {
    SCOPED_TRACE(height);
    const RgbaImage source = wideFrame(48700, height);
    const RenderResult one = render(source, 1);
    const RenderResult two = render(source, 2);
    ASSERT_EQ(one.status, kOfxStatOK);
    ASSERT_EQ(two.status, kOfxStatOK);
    EXPECT_EQ(one.bytes, two.bytes);
    for (float v : one.floats()) ASSERT_TRUE(std::isfinite(v));
    EXPECT_EQ(one.imageMemoryNotFreed, 0);
    EXPECT_EQ(one.memoryNotFreed, 0);
  }
}

}  // namespace
