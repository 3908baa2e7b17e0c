/*
 * Tests the weave helpers as a chain. weaveGeometry turns a base displacement, an intensity,
 * per-axis amplitudes and the image size into a shift (dx, dy), a zoom and its reciprocal scale.
 * weaveSourcePosition uses that scale and shift to map an output pixel to a source coordinate.
 * lanczosWeight, lanczosTaps and lanczosSample then turn the coordinate into a filtered value.
 * Ordinary inputs must give exact results, and degenerate sizes or non-finite intensities must
 * still give finite, in-range results.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "stages/ProcessPixelInterpolateGeometry.h"

namespace {

// Non-finite inputs fed to the helpers below to check that nothing downstream turns into NaN or
// infinity.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// At intensity 1 and amplitudes 1 the displacement passes through unchanged. The zoom shrinks the
// 1080-pixel axis by two pixels, and scale must be its exact reciprocal, bit for bit.
TEST(WeaveGeometry, FullHdFrameOne) {
  // Pattern entry 1 of the weave tables, intensity 1, amplitudes 1.
  WeaveGeometry g = weaveGeometry(-0.0287195f, -0.644018f, 1.0f, 1.0f, 1.0f, 1920, 1080);
  EXPECT_EQ(g.dx, -0.0287195f);
  EXPECT_EQ(g.dy, -0.644018f);
  EXPECT_EQ(g.zoom, 1078.0f / 1080.0f);
  EXPECT_EQ(g.scale, 1080.0f / 1078.0f);
}

// Displacement is the base (0.5, -0.25) times intensity times the axis amplitude. With intensity 1
// and ax 4, dx is 0.5 * 4 = 2, and dy is 0 because ay is 0. Zero intensity gives no shift and zoom
// 1.
TEST(WeaveGeometry, DisplacementAndZoomScaleWithIntensityAndAmplitude) {
  struct Case {
    float intensity, ax, ay;
    float dx, dy, zoom;
  } cases[] = {
      {0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f},
      {0.5f, 1.0f, 1.0f, 0.25f, -0.125f, 99.0f / 100.0f},  // tighter axis: 100 wide
      {1.0f, 4.0f, 0.0f, 2.0f, 0.0f, 92.0f / 100.0f},
      {1.0f, 0.0f, 2.0f, 0.0f, -0.5f, 196.0f / 200.0f},
  };
  for (const Case& c : cases) {
    WeaveGeometry g = weaveGeometry(0.5f, -0.25f, c.intensity, c.ax, c.ay, 100, 200);
    EXPECT_FLOAT_EQ(g.dx, c.dx);
    EXPECT_FLOAT_EQ(g.dy, c.dy);
    EXPECT_FLOAT_EQ(g.zoom, c.zoom);
    // Scale is checked as the reciprocal of zoom in every case, so the two fields can never drift
    // apart.
    EXPECT_FLOAT_EQ(g.scale, 1.0f / c.zoom);
  }
}

// Pairs every size down to a single pixel with huge, infinite, NaN and negative intensities. The
// geometry must stay finite, zoom must lie in (0, 1], scale must be at least 1, and each
// displacement must stay within half of one less than its axis length.
TEST(WeaveGeometry, TinyImagesAndWildIntensitiesStayFiniteAndPositive) {
  const int sizes[][2] = {{1, 1}, {2, 2}, {1, 9}, {9, 1}, {3, 2}, {4, 4}};
  const float intensities[] = {1.0f, 2.0f, 1e30f, kInf, kNaN, -kInf, -1.0f};
  for (auto [w, h] : sizes)
    for (float p : intensities) {
      WeaveGeometry g = weaveGeometry(0.9f, -0.9f, p, 1.0f, 1.0f, w, h);
      SCOPED_TRACE(testing::Message() << w << "x" << h << " p=" << p);
      EXPECT_TRUE(std::isfinite(g.dx) && std::isfinite(g.dy));
      EXPECT_GT(g.zoom, 0.0f);
      EXPECT_LE(g.zoom, 1.0f);
      EXPECT_TRUE(std::isfinite(g.scale));
      EXPECT_GE(g.scale, 1.0f);
      // The displaced sample area stays inside the image on both axes.
      EXPECT_LE(std::fabs(g.dx), float(w - 1) * 0.5f);
      EXPECT_LE(std::fabs(g.dy), float(h - 1) * 0.5f);
    }
  // One pixel across leaves nothing to move: the weave switches off.
  WeaveGeometry single = weaveGeometry(0.6f, 0.7f, 1.0f, 1.0f, 1.0f, 1, 1);
  // Exact zeros and a unit scale are required here, not merely small values.
  EXPECT_EQ(single.dx, 0.0f);
  EXPECT_EQ(single.dy, 0.0f);
  EXPECT_EQ(single.scale, 1.0f);
}

// The loop above only bounds the result; here a NaN intensity must give exactly no shift and no
// zoom.
TEST(WeaveGeometry, NaNIntensityMeansNoWeave) {
  WeaveGeometry g = weaveGeometry(0.5f, 0.5f, kNaN, 1.0f, 1.0f, 64, 64);
  EXPECT_EQ(g.dx, 0.0f);
  EXPECT_EQ(g.dy, 0.0f);
  EXPECT_EQ(g.zoom, 1.0f);
}

TEST(WeaveGeometry, SourcePositionMapsAboutTheCentre) {
  // Scale 2 halves distances from the centre (w/2 = 5), then shifts by the
  // displacement and the border.
  EXPECT_EQ(weaveSourcePosition(5, 10, 2.0f, 0.0f, 0), 5.0f);
  // Pixel 9 is 4 from the centre, halved to 2, so it reads 5 + 2 = 7. Pixel 1 on the next line
  // reads 5 - 2 = 3 before the 0.25 shift and the border of 3 are added.
  EXPECT_EQ(weaveSourcePosition(9, 10, 2.0f, 0.0f, 0), 7.0f);
  EXPECT_EQ(weaveSourcePosition(1, 10, 2.0f, 0.25f, 3), 3.0f + 0.25f + 3.0f);
  EXPECT_EQ(weaveSourcePosition(0, 1, 1.0f, 0.0f, 0), 0.0f);
}

// The half-pixel value is sinc(0.5) * sinc(0.5 / 3), about 0.6366 * 0.9549. Beyond |x| = 3 the
// weight is zero, and at whole pixels other than 0 it vanishes.
TEST(Lanczos, WeightFunction) {
  EXPECT_EQ(lanczosWeight(0.0f), 1.0f);
  EXPECT_EQ(lanczosWeight(3.5f), 0.0f);
  EXPECT_EQ(lanczosWeight(-3.01f), 0.0f);
  EXPECT_NEAR(lanczosWeight(1.0f), 0.0f, 1e-6f);
  EXPECT_NEAR(lanczosWeight(0.5f), 0.6079271f, 1e-6f);
  EXPECT_FLOAT_EQ(lanczosWeight(-0.5f), lanczosWeight(0.5f));
  EXPECT_LT(lanczosWeight(1.5f), 0.0f);  // first negative lobe
}

TEST(Lanczos, TapsClampToTheLine) {
  struct Case {
    float s;
    int n;
    int first, last;
  } cases[] = {
      {5.25f, 20, 2, 8}, {0.0f, 20, 0, 3}, {19.9f, 20, 16, 19}, {0.0f, 1, 0, 0},
      {kNaN, 4, 0, 3},   {1e30f, 4, 3, 3}, {-kInf, 4, 0, 0},
  };
  for (const Case& c : cases) {
    LanczosTaps t = lanczosTaps(c.s, c.n);
    SCOPED_TRACE(c.s);
    EXPECT_EQ(t.index[0], c.first);
    EXPECT_EQ(t.index[kLanczosTaps - 1], c.last);
    for (int k = 0; k < kLanczosTaps; ++k) {
      EXPECT_GE(t.index[k], 0);
      EXPECT_LT(t.index[k], c.n);
      EXPECT_TRUE(std::isfinite(t.weight[k]));
    }
  }
}

// A constant plane must come back unchanged, which holds only if each axis's weights sum to 1.
TEST(Lanczos, SampleReproducesConstantsAndInterpolatesRamps) {
  float plane[8 * 8];
  for (int i = 0; i < 64; ++i) plane[i] = 0.375f;
  LanczosTaps tx = lanczosTaps(3.3f, 8), ty = lanczosTaps(4.6f, 8);
  EXPECT_NEAR(lanczosSample(plane, 8, tx, ty), 0.375f, 1e-7f);
  // Integer positions read the pixel itself.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) plane[y * 8 + x] = float(x) + 10.0f * float(y);
  // Position (4, 3) on the ramp x + 10 y reads 4 + 30 = 34.
  EXPECT_NEAR(lanczosSample(plane, 8, lanczosTaps(4.0f, 8), lanczosTaps(3.0f, 8)), 34.0f, 1e-4f);
  // Between pixels, close to the ramp's value: Lanczos-3 is within about
  // 1% of a pixel of a linear interpolant (the y slope here is 10).
  EXPECT_NEAR(lanczosSample(plane, 8, tx, ty), 3.3f + 46.0f, 0.15f);
}

}  // namespace
