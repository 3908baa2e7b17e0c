// Grain synthesis on every instruction set this CPU runs: rows long enough
// for whole vectors plus a remainder, a 128-point curve with repeated
// points, and source values below, above, between and exactly on the
// points, NaN and infinities included. Each pixel must be exactly the
// generator's number times the amplitude found by the linear scan.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "PlanarTestBuffer.h"
#include "stages/ProcessDrivingNoise.h"
#include "stages/ProcessDrivingNoiseGenerator.h"
#include "kernel/SimdTarget.h"
#include "support/ofxsImageEffect.h"

namespace {

TEST(GrainTargets, EveryTargetGivesTheGeneratorsBits) {
  std::vector<float> domain;
  for (int i = 0; i < 128; ++i) domain.push_back(-0.1f + 0.01f * float(i - i % 3 / 2));  // some points repeat
  std::array<std::vector<float>, 3> slopes, intercepts;
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 128; ++i) {
      slopes[c].push_back(0.01f * float((i * 7 + c) % 5) - 0.02f);
      intercepts[c].push_back(0.02f + 0.001f * float(i % 11));
    }
  const float special[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(), -5.0f, 5.0f, domain[0], domain[127], domain[40]};
  const uint32_t w = 83, h = 5;
  PlanarTestBuffer src(w, h, 2);
  src.fill([&](int c, int x, int y) {
    if ((x + 3 * y + c) % 9 == 4) return special[(x + y + c) % 8];
    return -0.2f + 1.5f * float((x * 37 + y * 11 + c * 5) % 101) / 100.0f;
  });
  const unsigned long frame = 4242;
  OFX::ImageEffect effect{nullptr};
  for (SimdTarget target : availableSimdTargets()) {
    SCOPED_TRACE(simdTargetName(target));
    forceSimdTarget(target);
    PlanarTestBuffer out(w, h, 2);
    ProcessDrivingNoise stage(effect, domain, slopes, intercepts, {0.3f, -0.2f, 0.15f}, src.desc, out.desc, frame,
                              {0, 0, int(w), int(h)});
    stage.multiThreadProcessImages({0, 0, int(w), int(h)});
    for (int y = 0; y < int(h); ++y)
      for (int x = 0; x < int(w); ++x) {
        float raw[3];
        for (int c = 0; c < 3; ++c) {
          const float v = src.at(c, x, y);
          const int idx = findNearestNeighbourIndex(domain.data(), 128, v);
          raw[c] = generateRandomNumber({uint32_t(x), uint32_t(y), uint32_t(frame), uint32_t(c)}) *
                   grainAmplitude(slopes[c][size_t(idx)], intercepts[c][size_t(idx)], v);
        }
        const GrainTriple want = correlateGrainTriple(raw[0], raw[1], raw[2], 0.3f, -0.2f, 0.15f);
        const float wants[3] = {want.r, want.g, want.b};
        for (int c = 0; c < 3; ++c) {
          const float got = out.at(c, x, y);
          if (std::isnan(wants[c])) {
            ASSERT_TRUE(std::isnan(got)) << "plane " << c << " at " << x << "," << y;
          } else {
            ASSERT_EQ(got, wants[c]) << "plane " << c << " at " << x << "," << y << " value " << src.at(c, x, y);
          }
        }
      }
    EXPECT_TRUE(out.marginsUntouched());
  }
  resetSimdTarget();
}

}  // namespace
