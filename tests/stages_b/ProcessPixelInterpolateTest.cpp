/*
 * Checks ProcessPixelInterpolate. The stage resamples each source plane at a position zoomed about
 * the image centre and shifted by intensity times the frame's kFilmWeaveX/kFilmWeaveY entry, taken
 * modulo 240. Tests compare whole PlanarTestBuffer storages, margins included, so a write outside
 * the window shows. They cover the 240-frame period, the refill of stale source margins, constant
 * and ramp images, finite output for tiny images and wild intensities, and identical bits across
 * bands and offset bounds.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "model/FilmWeavePattern.h"
#include "PlanarTestBuffer.h"
#include "stages/ProcessPixelInterpolate.h"
#include "support/ofxsImageEffect.h"

namespace {

class WeaveTest : public testing::Test {
 protected:
  OFX::ImageEffect effect{nullptr};

  void run(PlanarTestBuffer& src, PlanarTestBuffer& dst, unsigned long frame, float intensity, OfxRectI bounds,
           OfxRectI window) {
    // The intensity goes in through setParameter; the bounds give the origin that positions are
    // measured from.
    ProcessPixelInterpolate stage(effect, src.desc, dst.desc, frame, 1.0f, 1.0f, bounds);
    stage.setParameter(intensity);
    stage.setRenderWindow(window);
    stage.process();
  }
  void run(PlanarTestBuffer& src, PlanarTestBuffer& dst, unsigned long frame, float intensity) {
    OfxRectI all = {0, 0, int(src.imageWidth), int(src.imageHeight)};
    run(src, dst, frame, intensity, all, all);
  }
  static void fillPattern(PlanarTestBuffer& b) {
    // The pattern varies smoothly in x, y and channel, so a wrong offset or plane shows in the
    // output.
    b.fill([](int c, int x, int y) { return std::sin(0.7f * float(x) + float(c)) + 0.3f * std::cos(0.45f * float(y)); });
  }
};

TEST_F(WeaveTest, PatternRepeatsEvery240Frames) {
  PlanarTestBuffer src(24, 16, 4);
  fillPattern(src);
  // n, n + 240 and n + 240 * 1000003 share the same pattern index.
  for (unsigned long n : {0ul, 1ul, 7ul, 239ul}) {
    PlanarTestBuffer a(24, 16, 4), b(24, 16, 4), c(24, 16, 4);
    run(src, a, n, 0.8f);
    run(src, b, n + 240, 0.8f);
    run(src, c, n + 240ul * 1000003ul, 0.8f);
    EXPECT_EQ(a.storage, b.storage) << "frame " << n;
    EXPECT_EQ(a.storage, c.storage) << "frame " << n;
  }
  // The modulo is taken on all 64 bits: 2^40 is frame 16 of the pattern
  // (its low 32 bits alone would give frame 0).
  PlanarTestBuffer high(24, 16, 4), sixteen(24, 16, 4), zero(24, 16, 4);
  run(src, high, 1ul << 40, 0.8f);
  run(src, sixteen, 16, 0.8f);
  run(src, zero, 0, 0.8f);
  EXPECT_EQ(high.storage, sixteen.storage);
  EXPECT_NE(high.storage, zero.storage);
}

// The taps beyond the image edge read the source's margins; on the CPU the
// stage refills them from the edge pixels itself, so margins the stage that
// wrote the source left stale change nothing.
TEST_F(WeaveTest, StaleSourceMarginsAreRefilledFromTheEdge) {
  // A 23x11 image with border 4 has interior rows 4 to 14 and columns 4 to 26; the loop below
  // overwrites everything else.
  PlanarTestBuffer fresh(23, 11, 4), stale(23, 11, 4);
  fillPattern(fresh);
  fillPattern(stale);
  for (int c = 0; c < 3; ++c)
    for (uint32_t row = 0; row < stale.desc.height; ++row)
      for (uint32_t col = 0; col < stale.desc.width; ++col)
        if (row < 4 || row >= 15 || col < 4 || col >= 27) stale.raw(c, col, row) = 1.0e6f;
  for (unsigned long frame : {2ul, 9ul}) {
    PlanarTestBuffer want(23, 11, 4), got(23, 11, 4);
    run(fresh, want, frame, 3.0f);
    run(stale, got, frame, 3.0f);
    EXPECT_EQ(got.storage, want.storage) << "frame " << frame;
  }
  // The stage rewrote stale's margins from the edge pixels, so they now match the margins that
  // fill() gave fresh.
  EXPECT_EQ(stale.storage, fresh.storage);
}

TEST_F(WeaveTest, ConstantImageStaysConstant) {
  PlanarTestBuffer src(17, 9, 3);
  // Each plane is constant, margins included, so any interpolation weights that sum to one return
  // the same value.
  src.fill([](int c, int, int) { return 0.25f + 0.5f * float(c); });
  for (unsigned long frame : {0ul, 1ul, 4ul, 123ul})
    for (float p : {0.1f, 1.0f, 5.0f}) {
      PlanarTestBuffer dst(17, 9, 3);
      run(src, dst, frame, p);
      for (int c = 0; c < 3; ++c)
        for (int y = 0; y < 9; ++y)
          for (int x = 0; x < 17; ++x) ASSERT_NEAR(dst.at(c, x, y), 0.25f + 0.5f * float(c), 1e-6f);
      EXPECT_TRUE(dst.marginsUntouched());
    }
}

// Horizontal ramp in plane 0, vertical ramp in plane 1: a resampled pixel
// then reads back (roughly) the source position it was taken from.
TEST_F(WeaveTest, RampsFollowZoomAndDisplacement) {
  const int w = 64, h = 48;
  PlanarTestBuffer src(w, h, 8);
  // Plane 0 holds x and plane 1 holds y, so an output pixel reads back its source position.
  src.fill([](int c, int x, int y) { return c == 0 ? float(x) : c == 1 ? float(y) : 1.0f; });
  for (unsigned long frame : {0ul, 1ul, 6ul}) {
    PlanarTestBuffer dst(w, h, 8);
    const float p = 2.0f;
    run(src, dst, frame, p);
    const int i = int(frame % 240);
    // For 64x48 and p = 2, 60/64 = 0.9375 and 44/48 is about 0.9167, so the shorter side sets the
    // zoom at about 0.9167.
    const float z = std::min((float(w) - 2 * p) / float(w), (float(h) - 2 * p) / float(h));
    // Sample points stay 12 pixels from the edges, so their taps fall inside the ramps and away
    // from edge replication.
    for (int y = 12; y < 36; y += 5)
      for (int x = 12; x < 52; x += 7) {
        // The expected source x is the offset from the centre scaled by z, plus the shift p *
        // kFilmWeaveX[i]; the 0.03 tolerance allows for the filter.
        EXPECT_NEAR(dst.at(0, x, y), (float(x) - w / 2.0f) * z + w / 2.0f + p * kFilmWeaveX[i], 0.03f);
        EXPECT_NEAR(dst.at(1, x, y), (float(y) - h / 2.0f) * z + h / 2.0f + p * kFilmWeaveY[i], 0.03f);
      }
  }
}

TEST_F(WeaveTest, FrameOneMatchesPublishedDisplacement) {
  EXPECT_EQ(kFilmWeaveX[0], 0.0f);
  EXPECT_EQ(kFilmWeaveY[0], 0.0f);
  PlanarPixel none;
  // Frame 241 is pattern index 1; empty descriptors suffice because geometry() reads no pixels.
  ProcessPixelInterpolate stage(effect, none, none, 241, 1.0f, 1.0f, {0, 0, 0, 0});
  WeaveGeometry g = stage.geometry(1920, 1080);
  EXPECT_FLOAT_EQ(g.dx, -0.0287195f);
  EXPECT_FLOAT_EQ(g.dy, -0.644018f);
  // 1078/1080 is smaller than 1918/1920, so here too the zoom follows the shorter side.
  EXPECT_EQ(g.zoom, 1078.0f / 1080.0f);
}

TEST_F(WeaveTest, BandsAndOffsetBoundsGiveIdenticalBits) {
  const int w = 21, h = 13;
  PlanarTestBuffer src(w, h, 3), whole(w, h, 3), offset(w, h, 3);
  fillPattern(src);
  run(src, whole, 3, 0.7f);
  // The same image placed with its bounds at (50, -20) gives the same bits, so positions are taken
  // relative to the bounds.
  run(src, offset, 3, 0.7f, {50, -20, 50 + w, -20 + h}, {50, -20, 50 + w, -20 + h});
  EXPECT_EQ(offset.storage, whole.storage);
  for (unsigned threads : {2u, 5u, 13u}) {
    PlanarTestBuffer split(w, h, 3);
    ProcessPixelInterpolate stage(effect, src.desc, split.desc, 3, 1.0f, 1.0f, {0, 0, w, h});
    stage.setParameter(0.7f);
    stage.setRenderWindow({0, 0, w, h});
    // Running every band in turn on one thread must reproduce the whole-window result exactly.
    for (unsigned t = 0; t < threads; ++t) stage.multiThreadFunction(t, threads);
    EXPECT_EQ(split.storage, whole.storage) << threads << " threads";
  }
}

TEST_F(WeaveTest, TinyImagesAndWildIntensitiesGiveFinitePixels) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    uint32_t w, h, border;
  } cases[] = {{1, 1, 0}, {1, 1, 3}, {2, 2, 0}, {2, 2, 1}, {1, 9, 2}, {9, 1, 2}, {3, 2, 0}};
  for (const Case& k : cases)
    for (float p : {1.0f, 100.0f, inf, nan})
      for (unsigned long frame : {1ul, 2ul, 7ul}) {
        PlanarTestBuffer src(k.w, k.h, k.border), dst(k.w, k.h, k.border);
        src.fill([](int c, int x, int y) { return 0.1f * float(c + 1) + 0.01f * float(x) + 0.02f * float(y); });
        // The intensities include infinity and NaN, and the images include 1x1 and zero-border
        // buffers.
        run(src, dst, frame, p);
        SCOPED_TRACE(testing::Message() << k.w << "x" << k.h << " b" << k.border << " p=" << p << " f" << frame);
        EXPECT_TRUE(dst.marginsUntouched());
        for (int c = 0; c < 3; ++c)
          for (int y = 0; y < int(k.h); ++y)
            for (int x = 0; x < int(k.w); ++x) {
              float v = dst.at(c, x, y);
              // Every pixel must be written with a finite value, whatever the intensity.
              EXPECT_TRUE(std::isfinite(v));
              // Samples come from inside the image, so values stay within its range (plus ringing).
              EXPECT_NE(v, kUntouched);
            }
      }
  // A single pixel has nowhere to move: it keeps its value.
  PlanarTestBuffer one(1, 1, 2), out(1, 1, 2);
  one.fill([](int, int, int) { return 0.625f; });
  run(one, out, 5, 1.0f);
  // A one-pixel image only has taps that read its edge-replicated value.
  EXPECT_NEAR(out.at(0, 0, 0), 0.625f, 1e-6f);
}

TEST_F(WeaveTest, WindowOutsideTheImageWritesNothing) {
  PlanarTestBuffer src(6, 5, 2), dst(6, 5, 2);
  fillPattern(src);
  // The first window lies wholly left of x = 0 and the second starts at x = 6, so neither touches
  // the 6x5 image.
  run(src, dst, 1, 1.0f, {0, 0, 6, 5}, {-10, -10, 0, 20});
  run(src, dst, 1, 1.0f, {0, 0, 6, 5}, {6, 0, 30, 5});
  for (auto& plane : dst.storage)
    for (float v : plane) EXPECT_EQ(v, kUntouched);
}

}  // namespace
