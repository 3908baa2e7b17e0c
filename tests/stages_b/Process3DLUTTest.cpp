/*
 * Checks Process3DLUT on RGBA float images against table entries and CSConversion records built by
 * the tests. At full mix, a pixel on or beyond the grid reads one entry exactly, and the mix
 * blends linearly between the input and the table result. Output conversions read log tables by a
 * truncated index and linear tables between entries, while alpha and row padding keep their bits.
 * Each test builds a fresh stage through the fixture's run(), which sets the source image, mix and
 * window before process(). A test may replace the fixture's table or records before calling run().
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "model/LogEncoding.h"
#include "stages/Process3DLUT.h"
#include "support/ofxsImageEffect.h"

namespace {

// With 33 points per edge a value maps to grid position value * 32, so 0.5 lands on index 16 and
// 1.0 on index 32.
constexpr int N = 33;
// Every float of a TestImage starts at this value, and paddingUntouched looks for it in the row
// tails.
constexpr float kPadding = -555.0f;

// The fixed seed 5 gives every test the same entries, each drawn from [0, 1).
std::vector<orva_vec3<float>> randomTable() {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> dist(0.0f, 1.0f);
  std::vector<orva_vec3<float>> t(N * N * N);
  for (auto& e : t) e = {dist(rng), dist(rng), dist(rng)};
  return t;
}

// Red is the slowest index, so (r, g, b) = (1, 0, 0) is element 33 * 33 = 1089.
const orva_vec3<float>& entry(const std::vector<orva_vec3<float>>& t, int r, int g, int b) {
  return t[size_t((r * N + g) * N + b)];
}

// RGBA float pixels over caller storage, rows padded by two pixels so that
// the stage must honour the row bytes; the padding must stay untouched.
struct TestImage {
  OfxRectI bounds;
  // rowFloats holds the w pixels plus two padding pixels of 4 floats, so the row stride handed to
  // OFX::Image is (w + 2) * 16 bytes.
  int w, h, rowFloats;
  std::vector<float> data;
  OFX::Image image;
  TestImage(OfxRectI b, OFX::BitDepthEnum depth = OFX::eBitDepthFloat)
      : bounds(b),
        w(b.x2 - b.x1),
        h(b.y2 - b.y1),
        rowFloats((w + 2) * 4),
        data(size_t(rowFloats) * size_t(h), kPadding),
        image(data.data(), b, rowFloats * int(sizeof(float)), depth, OFX::ePixelComponentRGBA) {}
  // Takes image coordinates: subtracting the bounds origin lets images with negative or offset
  // bounds index their storage from 0.
  float* px(int x, int y) { return &data[size_t(y - bounds.y1) * rowFloats + size_t(x - bounds.x1) * 4]; }
  void set(int x, int y, float r, float g, float b, float a) {
    float* p = px(x, y);
    p[0] = r, p[1] = g, p[2] = b, p[3] = a;
  }
  // Only the last two pixels of each row are checked, because the image pixels themselves may
  // change.
  bool paddingUntouched() const {
    for (int y = 0; y < h; ++y)
      for (int i = w * 4; i < rowFloats; ++i)
        if (data[size_t(y) * rowFloats + i] != kPadding) return false;
    return true;
  }
};

// A bypassed record leaves values unconverted, so when it is used on both sides only the table and
// the mix are under test.
CSConversion bypassRecord() {
  CSConversion c;
  c.bypass = true;
  return c;
}

// A log-domain table with distinct, non-linear entries.
CSConversion logRecord(float scale, float offset) {
  CSConversion c;
  c.lut.resize(kLogTableSize);
  // Entry i is offset + scale * sqrt(i / kLUTLogSamplePoints), so neighbouring entries differ and
  // an off-by-one index shows as a wrong value.
  for (int i = 0; i < kLogTableSize; ++i) c.lut[i] = offset + scale * std::sqrt(float(i) / kLUTLogSamplePoints);
  return c;
}

class Process3DLUTTest : public testing::Test {
 protected:
  OFX::ImageEffect effect{nullptr};
  std::vector<orva_vec3<float>> table = randomTable();
  CSConversion bypass = bypassRecord();

  // A new stage is built for each call, and the overload below passes the image bounds as the
  // window.
  void run(TestImage& img, float mix, CSConversion* out, CSConversion* in, OfxRectI window) {
    Process3DLUT stage(effect, table, N, out, in);
    stage.setSrcImg(&img.image);
    stage.setParameter(mix);
    stage.setRenderWindow(window);
    stage.process();
  }
  void run(TestImage& img, float mix, CSConversion* out, CSConversion* in) { run(img, mix, out, in, img.bounds); }
};

TEST_F(Process3DLUTTest, FullMixReturnsGridEntriesAndKeepsAlpha) {
  // This is a quiet NaN carrying a payload; comparing bits below shows alpha is carried through
  // unchanged, not merely left as some NaN.
  const float alphaNaN = std::bit_cast<float>(0x7FC01234u);
  // Expected indices are value * 32 clamped to [0, 32]: 0.25, 0.75, 0.125 give 8, 24, 4; 7, 1.5
  // and 1e30 all clamp to 32; negatives clamp to 0.
  struct Case {
    const char* name;
    float r, g, b, a;
    int ir, ig, ib;
  } cases[] = {
      {"mid grey", 0.5f, 0.5f, 0.5f, 0.25f, 16, 16, 16},
      {"white", 1.0f, 1.0f, 1.0f, 1.0f, 32, 32, 32},
      {"over range", 7.0f, 1.5f, 1e30f, -3.0f, 32, 32, 32},
      {"negative", -0.1f, -2.0f, -1e30f, 0.0f, 0, 0, 0},
      {"NaN alpha", 0.5f, 0.5f, 0.5f, alphaNaN, 16, 16, 16},
      {"grid point", 0.25f, 0.75f, 0.125f, 0.5f, 8, 24, 4},
  };
  TestImage img({0, 0, int(std::size(cases)), 1});
  for (int i = 0; i < int(std::size(cases)); ++i) img.set(i, 0, cases[i].r, cases[i].g, cases[i].b, cases[i].a);
  // With mix 1 and both conversions bypassed, each output is the grid entry alone.
  run(img, 1.0f, &bypass, &bypass);
  for (int i = 0; i < int(std::size(cases)); ++i) {
    SCOPED_TRACE(cases[i].name);
    const auto& e = entry(table, cases[i].ir, cases[i].ig, cases[i].ib);
    const float* p = img.px(i, 0);
    EXPECT_EQ(p[0], e.r);
    EXPECT_EQ(p[1], e.g);
    EXPECT_EQ(p[2], e.b);
    EXPECT_EQ(std::bit_cast<uint32_t>(p[3]), std::bit_cast<uint32_t>(cases[i].a));
  }
  EXPECT_TRUE(img.paddingUntouched());
}

TEST_F(Process3DLUTTest, MixBlendsInputWithTable) {
  TestImage zero({0, 0, 2, 2}), half({0, 0, 2, 2}), full({0, 0, 2, 2});
  const float values[4][3] = {{0.1f, 0.2f, 0.3f}, {0.9f, 0.05f, 0.6f}, {0.33f, 0.33f, 0.8f}, {0.71f, 0.4f, 0.02f}};
  for (TestImage* img : {&zero, &half, &full})
    for (int i = 0; i < 4; ++i) img->set(i % 2, i / 2, values[i][0], values[i][1], values[i][2], 1.0f);
  run(zero, 0.0f, &bypass, &bypass);
  run(half, 0.5f, &bypass, &bypass);
  run(full, 1.0f, &bypass, &bypass);
  for (int i = 0; i < 4; ++i)
    for (int c = 0; c < 3; ++c) {
      const float v = values[i][c];
      EXPECT_EQ(zero.px(i % 2, i / 2)[c], v);  // mix 0 leaves the pixel as it was
      // At mix 0.5 the result sits halfway between the input and the full-mix result, compared
      // within a few ULP because the rounding differs.
      EXPECT_FLOAT_EQ(half.px(i % 2, i / 2)[c], 0.5f * (v + full.px(i % 2, i / 2)[c]));
      // The table is random, so an entry equal to the input would be a coincidence; equality here
      // means the table was not applied.
      EXPECT_NE(full.px(i % 2, i / 2)[c], v);
    }
}

TEST_F(Process3DLUTTest, TruncatingOutputConversionReadsDecodeEntry) {
  // A flat table at 0.5 makes every output 0.5 before the conversion.
  table.assign(size_t(N) * N * N, {0.5f, 0.5f, 0.5f});
  CSConversion decode = logRecord(3.0f, 0.01f);
  TestImage img({0, 0, 2, 1});
  img.set(0, 0, 0.1f, 0.7f, 0.9f, 0.3f);
  // A NaN pixel blends to NaN; the lookup still reads a defined entry.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  img.set(1, 0, nan, 0.2f, nan, 0.4f);
  run(img, 1.0f, &decode, &bypass);
  // 0.5 * 65535 = 32767.5, which truncates to index 32767 in every channel.
  for (int c = 0; c < 3; ++c) EXPECT_EQ(img.px(0, 0)[c], decode.lut[32767]);
  EXPECT_EQ(img.px(0, 0)[3], 0.3f);
  // A NaN channel maps to index 0, while the finite green channel still reads index 32767.
  EXPECT_EQ(img.px(1, 0)[0], decode.lut[0]);
  EXPECT_EQ(img.px(1, 0)[1], decode.lut[32767]);
  EXPECT_EQ(img.px(1, 0)[2], decode.lut[0]);
}

TEST_F(Process3DLUTTest, ConversionsAloneAtZeroMix) {
  CSConversion d4ToD3 = logRecord(0.9f, 0.05f), d3ToLin = logRecord(5.0f, -0.2f);
  const float values[] = {0.0f, 0.2f, 0.5f, 0.99f, 1.2f, -0.3f};
  TestImage img({0, 0, 2, 1});
  img.set(0, 0, values[0], values[1], values[2], 1.0f);
  img.set(1, 0, values[3], values[4], values[5], 1.0f);
  run(img, 0.0f, &d3ToLin, &d4ToD3);
  // The index is v * 65535 truncated toward zero and clamped to [0, 68811]; 1.2 gives 78642, which
  // clamps to 68811, and -0.3 gives 0.
  auto trunc = [](float v) { return size_t(std::clamp(std::trunc(v * 65535.0f), 0.0f, 68811.0f)); };
  for (int i = 0; i < 6; ++i) {
    // The input conversion applies first and the output conversion second; at mix 0 the table
    // takes no part.
    float expected = d3ToLin.lut[trunc(d4ToD3.lut[trunc(values[i])])];
    EXPECT_EQ(img.px(i / 3, 0)[i % 3], expected) << "value " << values[i];
  }
}

TEST_F(Process3DLUTTest, InterpolatingOutputConversion) {
  // A constant table puts red inside the linear range, green far above it and blue below it, so
  // one pixel covers interpolation and both clamps.
  table.assign(size_t(N) * N * N, {0.25f, 1000.0f, -1.0f});
  CSConversion lin;
  lin.isLinRange = true;
  lin.lut.resize(kLinTableSize);
  // Each entry is half its index, so an interpolated read returns half the fractional position.
  for (int i = 0; i < kLinTableSize; ++i) lin.lut[i] = float(i) * 0.5f;
  TestImage img({0, 0, 1, 1});
  img.set(0, 0, 0.3f, 0.3f, 0.3f, 1.0f);
  run(img, 1.0f, &lin, &bypass);
  const float* p = img.px(0, 0);
  // 0.25 * 262143 / 469 is about 139.73, between entries 139 and 140, so the expected value is
  // about 69.87.
  EXPECT_NEAR(p[0], 0.25f * 262143.0f / 469.0f * 0.5f, 0.01f);  // between entries
  EXPECT_EQ(p[1], lin.lut[kLUT18bSamplePoints - 1]);  // clamped to the last pair
  EXPECT_EQ(p[2], lin.lut[0]);                         // clamped to entry 0
}

TEST_F(Process3DLUTTest, WindowBoundsAndRowBytesAreHonoured) {
  // The bounds start at negative x and at y = 5, so both px and the stage must subtract the
  // origin.
  const OfxRectI bounds = {-3, 5, 4, 9};
  TestImage img(bounds), reference({0, 0, 1, 1});
  for (int y = bounds.y1; y < bounds.y2; ++y)
    for (int x = bounds.x1; x < bounds.x2; ++x) img.set(x, y, 0.1f * float(x + 3), 0.2f, 0.05f * float(y), 0.5f);
  const OfxRectI window = {-1, 6, 10, 8};  // runs past the right edge
  run(img, 1.0f, &bypass, &bypass, window);
  for (int y = bounds.y1; y < bounds.y2; ++y)
    for (int x = bounds.x1; x < bounds.x2; ++x) {
      // The window's right edge 10 lies past bounds x2 = 4, so only x1, y1 and y2 decide which
      // pixels change.
      bool inside = x >= window.x1 && y >= window.y1 && y < window.y2;
      // The reference is reset for every pixel, so outside the window the expected value is the
      // pixel exactly as it was set.
      reference.set(0, 0, 0.1f * float(x + 3), 0.2f, 0.05f * float(y), 0.5f);
      if (inside) run(reference, 1.0f, &bypass, &bypass);
      for (int c = 0; c < 4; ++c) EXPECT_EQ(img.px(x, y)[c], reference.px(0, 0)[c]) << x << "," << y << " c" << c;
    }
  EXPECT_TRUE(img.paddingUntouched());
}

TEST_F(Process3DLUTTest, UnusableInputsLeaveTheImageAlone) {
  CSConversion empty;  // not bypassed, but without a table: skipped
  TestImage withEmpty({0, 0, 3, 2}), withBypass({0, 0, 3, 2});
  for (TestImage* img : {&withEmpty, &withBypass})
    for (int i = 0; i < 6; ++i) img->set(i % 3, i / 3, 0.1f * float(i), 0.5f, 0.9f, 1.0f);
  run(withEmpty, 1.0f, &empty, &empty);
  run(withBypass, 1.0f, &bypass, &bypass);
  // A record with no table and no bypass flag gives the same pixels as the bypassed records.
  EXPECT_EQ(withEmpty.data, withBypass.data);

  // A table shorter than its size, and an image that is not float: untouched.
  TestImage small({0, 0, 2, 2}), bytes({0, 0, 2, 2}, OFX::eBitDepthUByte);
  const std::vector<float> before = small.data;
  // The table has 10 entries where 33^3 = 35937 are needed.
  Process3DLUT shortTable(effect, std::vector<orva_vec3<float>>(10), N, &bypass, &bypass);
  shortTable.setSrcImg(&small.image);
  shortTable.setParameter(1.0f);
  shortTable.setRenderWindow(small.bounds);
  shortTable.process();
  EXPECT_EQ(small.data, before);
  run(bytes, 1.0f, &bypass, &bypass);
  // set() was never called on the byte image, so every float must still be kPadding.
  EXPECT_TRUE(std::all_of(bytes.data.begin(), bytes.data.end(), [](float v) { return v == kPadding; }));
}

}  // namespace
