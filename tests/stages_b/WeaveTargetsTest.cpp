// The weave's separable vector rows give the same bits on every instruction
// set this CPU runs, and stay within 1e-5 of the per-pixel 7 x 7 Lanczos
// routine (taps once per column and row, lanczosSample per pixel and plane),
// on widths that leave partial vectors, margins of every width, zooms and
// displacements up to the clamp, and windows that start anywhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "model/FilmWeavePattern.h"
#include "PlanarTestBuffer.h"
#include "stages/ProcessPixelInterpolate.h"
#include "kernel/SimdTarget.h"
#include "support/ofxsImageEffect.h"

namespace {

// The per-pixel routine the separable rows replace.
void referenceWeave(const ProcessPixelInterpolate& stage, const PlanarPixel& src, PlanarTestBuffer& dst) {
  const int w = int(dst.imageWidth), h = int(dst.imageHeight);
  const WeaveGeometry g = stage.geometry(w, h);
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < h; ++y) {
      const LanczosTaps ty = lanczosTaps(weaveSourcePosition(y, h, g.scale, g.dy, src.rowBorder), int(src.height));
      for (int x = 0; x < w; ++x) {
        const LanczosTaps tx = lanczosTaps(weaveSourcePosition(x, w, g.scale, g.dx, src.border), int(src.width));
        dst.at(c, x, y) = lanczosSample(src.plane(c), src.width, tx, ty);
      }
    }
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

struct WeaveCase {
  uint32_t width, height, border;
  unsigned long frame;
  float intensity;
};

TEST(WeaveTargets, EveryTargetGivesTheSameBitsWithinRoundingOfThePerPixelSum) {
  const WeaveCase cases[] = {
      {67, 9, 3, 1, 1.0f},   {131, 7, 0, 7, 0.5f},  {200, 5, 8, 100, 3.0f}, {33, 4, 1, 2, 100.0f},
      {16, 16, 2, 5, 1.0f},  {17, 3, 5, 239, 2.0f}, {48, 6, 0, 42, 25.0f},  {95, 5, 40, 3, 1.0f},
  };
  OFX::ImageEffect effect{nullptr};
  for (const WeaveCase& k : cases) {
    SCOPED_TRACE(testing::Message() << k.width << "x" << k.height << " border " << k.border << " frame " << k.frame
                                    << " intensity " << k.intensity);
    PlanarTestBuffer src(k.width, k.height, k.border), want(k.width, k.height, k.border);
    src.fill([](int c, int x, int y) {
      return std::sin(0.37f * float(x) + float(c)) + 0.3f * std::cos(0.45f * float(y)) + 0.001f * float(x * y);
    });
    ProcessPixelInterpolate reference(effect, src.desc, want.desc, k.frame, 1.0f, 1.0f,
                                      {0, 0, int(k.width), int(k.height)});
    reference.setParameter(k.intensity);
    referenceWeave(reference, src.desc, want);

    std::vector<float> first[3];
    for (SimdTarget target : availableSimdTargets()) {
      SCOPED_TRACE(simdTargetName(target));
      forceSimdTarget(target);
      // The whole frame, and a band split whose windows start at odd columns.
      for (unsigned bands : {1u, 3u}) {
        PlanarTestBuffer got(k.width, k.height, k.border);
        ProcessPixelInterpolate stage(effect, src.desc, got.desc, k.frame, 1.0f, 1.0f,
                                      {0, 0, int(k.width), int(k.height)});
        stage.setParameter(k.intensity);
        const int third = int(k.width) / 3 + 1;
        for (unsigned b = 0; b < bands; ++b) {
          const int x0 = bands == 1 ? 0 : int(b) * third;
          const int x1 = bands == 1 ? int(k.width) : std::min(int(k.width), x0 + third);
          stage.multiThreadProcessImages({x0, 0, x1, int(k.height)});
        }
        for (int c = 0; c < 3; ++c) {
          if (first[c].empty()) first[c] = got.storage[c];
          EXPECT_TRUE(sameBits(got.storage[c], first[c])) << "plane " << c;
          for (int y = 0; y < int(k.height); ++y)
            for (int x = 0; x < int(k.width); ++x)
              ASSERT_NEAR(got.at(c, x, y), want.at(c, x, y), 1e-5f) << "plane " << c << " at " << x << "," << y;
        }
      }
    }
    resetSimdTarget();
  }
}

}  // namespace
