/*
 * Checks ProcessDrivingNoise. For each pixel, frame and channel it takes a seeded random number,
 * scales it by a grain amplitude looked up from the source value, then combines the planes by
 * three correlation weights. Expected values are rebuilt from generateRandomNumber,
 * findNearestNeighbourIndex and grainAmplitude, so the tests compare exact bits. The output
 * buffers start at kUntouched. The tests check that seeds count from the bounds origin, depend
 * only on the frame's low 32 bits, and give the same bits across band splits, with nothing written
 * outside the window.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "PlanarTestBuffer.h"
#include "stages/ProcessDrivingNoise.h"
#include "stages/ProcessDrivingNoiseGenerator.h"
#include "support/ofxsImageEffect.h"

namespace {

using Curves = std::array<std::vector<float>, 3>;

// A small grain curve: sigma rises linearly per channel with distinct
// slopes, so a wrong channel or segment shows in the amplitude.
struct GrainCurves {
  // These are the curve knots; findNearestNeighbourIndex picks the segment whose slope and
  // intercept apply to a value.
  std::vector<float> domain = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
  Curves slopes, intercepts;
  GrainCurves() {
    for (int c = 0; c < 3; ++c) {
      // The first two segments scale with the channel, so reading the wrong channel's curve
      // changes the amplitude.
      slopes[c] = {0.1f * float(c + 1), 0.2f * float(c + 1), 0.3f, 0.4f, 0.4f};
      intercepts[c] = {0.01f, 0.02f * float(c + 1), 0.0f, -0.05f, -0.05f};
    }
  }
  // Performs the same lookup the stage is expected to make, which lets the tests compare results
  // bit for bit.
  float amplitude(int c, float v) const {
    int idx = findNearestNeighbourIndex(domain.data(), int(domain.size()), v);
    return grainAmplitude(slopes[c][idx], intercepts[c][idx], v);
  }
};

class DrivingNoiseTest : public testing::Test {
 protected:
  OFX::ImageEffect effect{nullptr};
  GrainCurves curves;

  static void fillRamp(PlanarTestBuffer& src) {
    // Values run from -0.2 at (0, 0) in plane 0 past 1.0 at the far corner, so several segments
    // and both ends of the domain are exercised.
    src.fill([](int c, int x, int y) { return -0.2f + 0.07f * float(x) + 0.05f * float(y) + 0.1f * float(c); });
  }

  void run(PlanarTestBuffer& src, PlanarTestBuffer& out, unsigned long frame, std::array<float, 3> corr,
           OfxRectI bounds, OfxRectI window) {
    // Bounds set the origin the seeds count from, and the window limits which pixels are written.
    ProcessDrivingNoise stage(effect, curves.domain, curves.slopes, curves.intercepts, corr, src.desc, out.desc,
                              frame, bounds);
    stage.setRenderWindow(window);
    stage.process();
  }
};

TEST_F(DrivingNoiseTest, UncorrelatedPlanesAreRawNoiseTimesAmplitude) {
  PlanarTestBuffer src(9, 6, 2), out(9, 6, 2);
  fillRamp(src);
  const unsigned long frame = 17;
  run(src, out, frame, {0, 0, 0}, {0, 0, 9, 6}, {0, 0, 9, 6});
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 9; ++x) {
        // The seed is (x, y, frame, channel), with x and y measured from the bounds origin.
        float expected = generateRandomNumber({uint32_t(x), uint32_t(y), uint32_t(frame), uint32_t(c)}) *
                         curves.amplitude(c, src.at(c, x, y));
        ASSERT_EQ(out.at(c, x, y), expected) << "c=" << c << " x=" << x << " y=" << y;
      }
  EXPECT_TRUE(out.marginsUntouched());
}

TEST_F(DrivingNoiseTest, FullCorrelationMakesEveryPlaneTheSumOfRawNoises) {
  PlanarTestBuffer src(5, 4, 1), raw(5, 4, 1), mixed(5, 4, 1);
  fillRamp(src);
  run(src, raw, 3, {0, 0, 0}, {0, 0, 5, 4}, {0, 0, 5, 4});
  // Same source and frame, so before mixing the planes of this run equal the planes of the raw
  // run.
  run(src, mixed, 3, {1, 1, 1}, {0, 0, 5, 4}, {0, 0, 5, 4});
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) {
      float r = raw.at(0, x, y), g = raw.at(1, x, y), b = raw.at(2, x, y);
      // With all weights 1 each plane is its own noise plus the other two, written in this order
      // so that the exact comparison also fixes the order of the float additions.
      EXPECT_EQ(mixed.at(0, x, y), r + g + b);
      EXPECT_EQ(mixed.at(1, x, y), g + r + b);
      EXPECT_EQ(mixed.at(2, x, y), b + g + r);
    }
}

TEST_F(DrivingNoiseTest, BandSplitsGiveIdenticalBits) {
  const uint32_t w = 13, h = 11;
  PlanarTestBuffer src(w, h, 3), whole(w, h, 3);
  fillRamp(src);
  const std::array<float, 3> corr = {0.3f, -0.2f, 0.1f};
  run(src, whole, 99, corr, {0, 0, int(w), int(h)}, {0, 0, int(w), int(h)});
  for (unsigned threads : {2u, 3u, 4u, 11u, 16u}) {
    PlanarTestBuffer split(w, h, 3);
    ProcessDrivingNoise stage(effect, curves.domain, curves.slopes, curves.intercepts, corr, src.desc, split.desc, 99,
                              {0, 0, int(w), int(h)});
    stage.setRenderWindow({0, 0, int(w), int(h)});
    // Running every band in turn on one thread covers the window once; with 11 rows, 11 and 16
    // bands give bands of one row or none.
    for (unsigned t = 0; t < threads; ++t) stage.multiThreadFunction(t, threads);
    EXPECT_EQ(split.storage, whole.storage) << threads << " threads";
  }
}

TEST_F(DrivingNoiseTest, SeedsCountFromBoundsOriginNotWindow) {
  const uint32_t w = 8, h = 5;
  PlanarTestBuffer src(w, h, 2), atOrigin(w, h, 2), offset(w, h, 2), windowed(w, h, 2);
  fillRamp(src);
  run(src, atOrigin, 5, {0.1f, 0.2f, 0.3f}, {0, 0, int(w), int(h)}, {0, 0, int(w), int(h)});
  // The same image placed at (100, -40): same grain.
  run(src, offset, 5, {0.1f, 0.2f, 0.3f}, {100, -40, 100 + int(w), -40 + int(h)},
      {100, -40, 100 + int(w), -40 + int(h)});
  EXPECT_EQ(offset.storage, atOrigin.storage);
  // A window inside the image writes the same values there and nothing else.
  run(src, windowed, 5, {0.1f, 0.2f, 0.3f}, {0, 0, int(w), int(h)}, {2, 1, 6, 4});
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < int(h); ++y)
      for (int x = 0; x < int(w); ++x) {
        bool inside = x >= 2 && x < 6 && y >= 1 && y < 4;
        EXPECT_EQ(windowed.at(c, x, y), inside ? atOrigin.at(c, x, y) : kUntouched);
      }
}

TEST_F(DrivingNoiseTest, FrameSelectsGrainByLow32Bits) {
  PlanarTestBuffer src(6, 4, 1), a(6, 4, 1), b(6, 4, 1), next(6, 4, 1);
  fillRamp(src);
  const unsigned long frame = 12;
  run(src, a, frame, {0, 0, 0}, {0, 0, 6, 4}, {0, 0, 6, 4});
  // Adding 2^32 and 2^40 changes only bits above the low 32, so the seed and the grain stay the
  // same.
  run(src, b, frame + (1ul << 32) + (1ul << 40), {0, 0, 0}, {0, 0, 6, 4}, {0, 0, 6, 4});
  run(src, next, frame + 1, {0, 0, 0}, {0, 0, 6, 4}, {0, 0, 6, 4});
  EXPECT_EQ(a.storage, b.storage);
  int differing = 0;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) differing += a.at(0, x, y) != next.at(0, x, y);
  // Of the 24 red pixels, more than 20 must change when the frame advances by one.
  EXPECT_GT(differing, 20);
}

TEST_F(DrivingNoiseTest, UnusualSourceValuesGiveDefinedGrain) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const float values[] = {nan, -inf, inf, -5.0f, 5.0f, 1.0f};
  PlanarTestBuffer src(6, 1, 1), out(6, 1, 1);
  // Each column holds one value, margins included, so column x tests values[x].
  src.fill([&](int, int x, int) { return values[x]; });
  run(src, out, 0, {0, 0, 0}, {0, 0, 6, 1}, {0, 0, 6, 1});
  // NaN reads the floor; -inf extends the first (rising) line below the floor.
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(out.at(c, 0, 0), generateRandomNumber({0, 0, 0, uint32_t(c)}) * 0.002f);
    EXPECT_EQ(out.at(c, 1, 0), generateRandomNumber({1, 0, 0, uint32_t(c)}) * 0.002f);
    EXPECT_FALSE(std::isfinite(out.at(c, 2, 0)));  // last line rises without bound
    // 1.0 is the last knot, so its amplitude comes from the last segment of each channel's curve.
    EXPECT_EQ(out.at(c, 5, 0), generateRandomNumber({5, 0, 0, uint32_t(c)}) * curves.amplitude(c, 1.0f));
  }
}

TEST_F(DrivingNoiseTest, WindowsBeyondTheBuffersWriteOnlyInside) {
  struct Case {
    uint32_t w, h, border;
    OfxRectI window;
  } cases[] = {
      {1, 1, 0, {0, 0, 1, 1}},
      {1, 1, 4, {-10, -10, 10, 10}},
      {1, 7, 2, {0, 3, 5, 100}},
      {7, 1, 2, {-3, 0, 4, 1}},
      {4, 4, 1, {10, 10, 20, 20}},
      {4, 4, 1, {3, 3, 1, 1}},  // inverted
  };
  for (const Case& k : cases) {
    // The source is 0.5 everywhere, margins included, while the output starts at kUntouched to
    // reveal every write.
    PlanarTestBuffer src(k.w, k.h, k.border, 0.5f), out(k.w, k.h, k.border);
    run(src, out, 1, {0.5f, 0.5f, 0.5f}, {0, 0, int(k.w), int(k.h)}, k.window);
    EXPECT_TRUE(out.marginsUntouched()) << k.w << "x" << k.h;
    for (int y = 0; y < int(k.h); ++y)
      for (int x = 0; x < int(k.w); ++x) {
        bool inside = x >= k.window.x1 && x < k.window.x2 && y >= k.window.y1 && y < k.window.y2;
        // Exactly the pixels inside the window must change; the inverted window and the windows
        // beyond the buffer change none.
        EXPECT_EQ(out.at(0, x, y) != kUntouched, inside);
        EXPECT_TRUE(std::isfinite(out.at(0, x, y)));
      }
  }
}

TEST_F(DrivingNoiseTest, EmptyCurveUsesFloorAmplitude) {
  PlanarTestBuffer src(3, 2, 0, 0.5f), out(3, 2, 0);
  Curves empty;
  // An empty domain and empty curves still have to produce grain.
  ProcessDrivingNoise stage(effect, {}, empty, empty, {0, 0, 0}, src.desc, out.desc, 4, {0, 0, 3, 2});
  stage.setRenderWindow({0, 0, 3, 2});
  stage.process();
  // The seed is x = 2, y = 1, frame 4, channel 1, and the amplitude is the floor 0.002.
  EXPECT_EQ(out.at(1, 2, 1), generateRandomNumber({2, 1, 4, 1}) * 0.002f);
}

}  // namespace
