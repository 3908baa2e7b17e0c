// ProcessConvertToPlanar and ProcessConvertFromPlanarAlpha on the CPU path:
// bit-exact copies, geometry, row strides and abort.
#include <gtest/gtest.h>

#include "FakeAbortHost.h"
#include "stages/ProcessConvertFromPlanarAlpha.h"
#include "stages/ProcessConvertToPlanar.h"
#include "kernel/SimdTarget.h"
#include "StageTestPlanes.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// Builds quiet NaN bits (all-ones exponent, top mantissa bit set) that keep the low 22 bits of the
// payload, so tests can check a NaN passes bit for bit rather than being recreated.
float nanWithPayload(uint32_t payload) {
  const uint32_t bits = 0x7fc00000u | (payload & 0x3fffffu);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// An RGBA float image with `padFloats` unused floats after each row.
struct TestImage {
  std::vector<float> pixels;
  OfxRectI bounds;
  int stride;  // floats per row
  std::unique_ptr<OFX::Image> image;

  // The row bytes handed to OFX::Image include the padding, so stages that step by the image's row
  // bytes skip it. Every float, padding included, starts as `fill`.
  TestImage(OfxRectI b, int padFloats, float fill, OFX::BitDepthEnum depth = OFX::eBitDepthFloat)
      : bounds(b), stride(4 * (b.x2 - b.x1) + padFloats) {
    pixels.assign(size_t(stride) * size_t(b.y2 - b.y1), fill);
    image = std::make_unique<OFX::Image>(pixels.data(), b, int(stride * sizeof(float)), depth,
                                         OFX::ePixelComponentRGBA);
  }
  // Takes image coordinates and subtracts the bounds origin, so negative bounds such as y from -4
  // index the vector from row 0.
  float& at(int x, int y, int component) {
    return pixels[size_t(y - bounds.y1) * size_t(stride) + size_t(4 * (x - bounds.x1) + component)];
  }
};

// Colour values that must pass unchanged when finite (non-finite ones enter
// the planes as their stand-ins).
const float kOddValues[] = {-3.5f, 0.0f, -0.0f, 1.0f, 250.0f, kInf, -kInf, nanWithPayload(0x1234), 1e-40f};

// What ConvertToPlanar makes of a colour value with its default range.
float standIn(float v) { return finiteSample(v, 0.0f, std::numeric_limits<float>::max()); }

// Spreads the nine odd values over channels and positions. For example, channel 1 at x 2, y 0
// gives (7 + 6) % 9 = 4, which picks 250.
float oddValue(int c, int x, int y) {
  return kOddValues[size_t(c * 7 + x * 3 + y * 5) % (sizeof kOddValues / sizeof kOddValues[0])];
}

struct Geometry {
  const char* name;
  OfxRectI bounds;
  int padFloats;
  // Width of the margins StageTestPlanes adds around the plane interior. OneColumn's 0 leaves
  // none.
  uint32_t border;
};

// Covers one pixel, offset and negative bounds with padded rows, a single row, a single column,
// and a width of 37 for full vectors plus a remainder.
const Geometry kGeometries[] = {
    {"OnePixel", {0, 0, 1, 1}, 0, 2},
    {"PaddedRowsOffsetBounds", {10, -4, 14, -1}, 6, 1},
    {"OneRow", {0, 0, 9, 1}, 0, 3},
    {"OneColumn", {-2, 0, -1, 5}, 2, 0},
    {"WholeVectorsAndATail", {3, 0, 40, 3}, 4, 2},
};

class ConvertRoundTrip : public ::testing::TestWithParam<Geometry> {};

// Into planes and back: finite colours bit for bit, non-finite ones as their
// stand-ins (default range), alpha from the alpha image bit for bit, planar
// margins and row padding untouched; on every instruction set this CPU runs.
void roundTrip(const Geometry& g) {
  const int w = g.bounds.x2 - g.bounds.x1, h = g.bounds.y2 - g.bounds.y1;
  OFX::ImageEffect effect{nullptr};
  // Both images start as kSentinel, so padding the stages must not touch stays recognisable.
  TestImage source(g.bounds, g.padFloats, kSentinel), destination(g.bounds, g.padFloats, kSentinel);
  for (int y = g.bounds.y1; y < g.bounds.y2; ++y)
    for (int x = g.bounds.x1; x < g.bounds.x2; ++x) {
      for (int c = 0; c < 3; ++c) source.at(x, y, c) = oddValue(c, x - g.bounds.x1, y - g.bounds.y1);
      // Alpha swaps x and y in the index so its pattern differs from the colour pattern.
      source.at(x, y, 3) = oddValue(3, y, x);
    }
  StageTestPlanes planes(w, h, g.border, kSentinel);

  ProcessConvertToPlanar toPlanar(effect, source.image.get(), planes.desc);
  toPlanar.setRenderWindow(g.bounds);
  toPlanar.process();
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        ASSERT_TRUE(sameBits(planes.at(c, x, y), standIn(oddValue(c, x, y)))) << c << " " << x << "," << y;
  for (float m : planes.margins()) ASSERT_EQ(m, kSentinel);

  // The source doubles as the alpha image, so the alpha written back must match its own alpha bit
  // for bit.
  ProcessConvertFromPlanarAlpha fromPlanar(effect, planes.desc, destination.image.get(), source.image.get());
  fromPlanar.setRenderWindow(g.bounds);
  fromPlanar.process();
  for (size_t i = 0; i < source.pixels.size(); ++i) {
    const size_t inRow = i % size_t(source.stride);
    // Floats past 4 * w in a row are padding, and every fourth float is alpha. Only colour floats
    // go through standIn; the rest must keep the source bits, which for padding means the
    // kSentinel both images started with.
    const bool colour = inRow < size_t(4 * w) && inRow % 4 != 3;
    const float expected = colour ? standIn(source.pixels[i]) : source.pixels[i];
    ASSERT_TRUE(sameBits(destination.pixels[i], expected)) << "float " << i;
  }
}

TEST_P(ConvertRoundTrip, CopiesEveryValueBitForBit) {
  for (SimdTarget target : availableSimdTargets()) {
    SCOPED_TRACE(simdTargetName(target));
    // Each instruction set this CPU offers runs the same round trip, and resetSimdTarget
    // afterwards restores the default choice for later tests.
    forceSimdTarget(target);
    roundTrip(GetParam());
  }
  resetSimdTarget();
}

INSTANTIATE_TEST_SUITE_P(Geometries, ConvertRoundTrip, ::testing::ValuesIn(kGeometries),
                         [](const auto& info) { return std::string(info.param.name); });

// Non-finite colours enter the planes as the chosen stand-ins; everything
// finite, signed zeros and denormals included, stays bit for bit.
TEST(ConvertPlanar, NonFiniteColoursBecomeTheirStandIns) {
  // Each case gives the input, the range passed to setFiniteRange, and the expected plane value.
  // NaN and kPoison map to 0, +inf to the upper bound and -inf to the lower. Finite values stay as
  // they are even outside the range, as 1e30 above 1.05 and -3.5 below 0 show.
  const struct {
    float value, lowest, highest, expected;
  } cases[] = {
      {kPoison, 0.0f, 469.0f, 0.0f},        {nanWithPayload(9), -1.0f, 2.0f, 0.0f}, {kInf, 0.0f, 469.0f, 469.0f},
      {-kInf, -2.0f, 1.05f, -2.0f},      {kInf, 0.0f, 1.05f, 1.05f},            {1e30f, 0.0f, 1.05f, 1e30f},
      {-3.5f, 0.0f, 1.05f, -3.5f},       {-0.0f, 0.0f, 1.0f, -0.0f},            {1e-40f, 0.0f, 1.0f, 1e-40f},
  };
  OFX::ImageEffect effect{nullptr};
  for (const auto& c : cases) {
    TestImage source({0, 0, 2, 1}, 0, 0.5f);
    // Only pixel 1 carries the test value. Pixel 0 keeps 0.5, which shows the replacement stays on
    // that pixel.
    for (int ch = 0; ch < 3; ++ch) source.at(1, 0, ch) = c.value;
    StageTestPlanes planes(2, 1, 1, kSentinel);
    ProcessConvertToPlanar stage(effect, source.image.get(), planes.desc);
    stage.setFiniteRange(c.lowest, c.highest);
    stage.multiThreadProcessImages({0, 0, 2, 1});
    for (int ch = 0; ch < 3; ++ch) {
      EXPECT_TRUE(sameBits(planes.at(ch, 1, 0), c.expected)) << c.value << " in [" << c.lowest << ", " << c.highest << "]";
      EXPECT_EQ(planes.at(ch, 0, 0), 0.5f);
    }
  }
}

TEST(ConvertPlanar, PixelLandsInItsPlanesAndAlphaComesFromTheAlphaImage) {
  OFX::ImageEffect effect{nullptr};
  TestImage source({0, 0, 3, 4}, 0, 0.0f), alpha({0, 0, 3, 4}, 0, 0.0f), destination({0, 0, 3, 4}, 0, kSentinel);
  // Colours become 1, 2 and 3, and alpha becomes 4 * 0.125 = 0.5. The destination alpha must still
  // be 0.25, taken from the alpha image rather than the source.
  for (int c = 0; c < 4; ++c) source.at(1, 2, c) = float(c + 1) * (c == 3 ? 0.125f : 1.0f);
  alpha.at(1, 2, 3) = 0.25f;
  // A NaN alpha with a payload must be copied, not replaced the way a non-finite colour is.
  alpha.at(2, 3, 3) = nanWithPayload(77);
  StageTestPlanes planes(3, 4, 2, kSentinel);
  ProcessConvertToPlanar(effect, source.image.get(), planes.desc).multiThreadProcessImages({0, 0, 3, 4});
  EXPECT_EQ(planes.at(0, 1, 2), 1.0f);
  EXPECT_EQ(planes.at(1, 1, 2), 2.0f);
  EXPECT_EQ(planes.at(2, 1, 2), 3.0f);
  ProcessConvertFromPlanarAlpha(effect, planes.desc, destination.image.get(), alpha.image.get())
      .multiThreadProcessImages({0, 0, 3, 4});
  EXPECT_EQ(destination.at(1, 2, 0), 1.0f);
  EXPECT_EQ(destination.at(1, 2, 1), 2.0f);
  EXPECT_EQ(destination.at(1, 2, 2), 3.0f);
  EXPECT_EQ(destination.at(1, 2, 3), 0.25f);
  EXPECT_TRUE(sameBits(destination.at(2, 3, 3), nanWithPayload(77)));
}

// Windows reaching beyond the image are clipped; windows inside it write
// only their own pixels.
TEST(ConvertPlanar, WindowsAreClippedToImageAndPlanes) {
  OFX::ImageEffect effect{nullptr};
  const OfxRectI bounds{0, 0, 6, 5};
  TestImage source(bounds, 0, 0.5f), destination(bounds, 0, kSentinel);
  StageTestPlanes planes(6, 5, 1, kSentinel);
  // A window reaching 50 pixels past every edge of a 6 by 5 image still fills every interior value
  // and no margin.
  ProcessConvertToPlanar(effect, source.image.get(), planes.desc).multiThreadProcessImages({-50, -50, 50, 50});
  for (int c = 0; c < 3; ++c)
    for (float v : planes.interior(c)) ASSERT_EQ(v, 0.5f);
  for (float m : planes.margins()) ASSERT_EQ(m, kSentinel);

  ProcessConvertFromPlanarAlpha(effect, planes.desc, destination.image.get(), source.image.get())
      .multiThreadProcessImages({2, 1, 4, 3});
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) {
      const bool inside = x >= 2 && x < 4 && y >= 1 && y < 3;
      for (int c = 0; c < 4; ++c) ASSERT_EQ(destination.at(x, y, c), inside ? 0.5f : kSentinel) << x << "," << y;
    }
}

// Planes smaller than the image (or an image smaller than the planes) never
// lead to a read or write outside either.
TEST(ConvertPlanar, MismatchedSizesStayInside) {
  OFX::ImageEffect effect{nullptr};
  TestImage big({0, 0, 8, 6}, 0, 1.0f), small({0, 0, 3, 2}, 0, 2.0f);
  StageTestPlanes smallPlanes(3, 2, 1, kSentinel), bigPlanes(8, 6, 1, kSentinel);
  // An eight by six image goes into three by two planes, and only the planes' interior is filled.
  ProcessConvertToPlanar(effect, big.image.get(), smallPlanes.desc).multiThreadProcessImages({0, 0, 8, 6});
  for (int c = 0; c < 3; ++c)
    for (float v : smallPlanes.interior(c)) EXPECT_EQ(v, 1.0f);
  ProcessConvertToPlanar(effect, small.image.get(), bigPlanes.desc).multiThreadProcessImages({0, 0, 8, 6});
  EXPECT_EQ(bigPlanes.at(0, 2, 1), 2.0f);
  EXPECT_EQ(bigPlanes.at(0, 3, 1), kSentinel);  // no image column there
  EXPECT_EQ(bigPlanes.at(0, 2, 5), 2.0f);       // last image row repeated
  // Back into the small image with alpha from the big one: colour 2.0 comes from the planes and
  // alpha 1.0 from the big image.
  ProcessConvertFromPlanarAlpha(effect, bigPlanes.desc, small.image.get(), big.image.get())
      .multiThreadProcessImages({0, 0, 8, 6});
  EXPECT_EQ(small.at(2, 1, 0), 2.0f);
  EXPECT_EQ(small.at(2, 1, 3), 1.0f);
}

TEST(ConvertPlanar, NonFloatImagesAreRefused) {
  OFX::ImageEffect effect{nullptr};
  TestImage bytes({0, 0, 2, 2}, 0, 1.0f, OFX::eBitDepthUByte), floats({0, 0, 2, 2}, 0, 1.0f);
  StageTestPlanes planes(2, 2, 0, kSentinel);
  // An 8-bit source leaves every plane value, margins included, at kSentinel.
  ProcessConvertToPlanar(effect, bytes.image.get(), planes.desc).multiThreadProcessImages({0, 0, 2, 2});
  for (int c = 0; c < 3; ++c)
    for (float v : planes.data[c]) EXPECT_EQ(v, kSentinel);
  // With no alpha image, the float destination keeps its 1.0 everywhere.
  ProcessConvertFromPlanarAlpha(effect, planes.desc, floats.image.get(), nullptr).multiThreadProcessImages({0, 0, 2, 2});
  for (float v : floats.pixels) EXPECT_EQ(v, 1.0f);
}

struct AbortCase {
  int abortAfter;  // abort() answers true from this call on
  // Rows 0 to rowsWritten - 1 are expected to be written in both the planes and the destination.
  int rowsWritten;
};

class ConvertAbort : public ::testing::TestWithParam<AbortCase> {};

// abort() is asked before every row; rows done before it turns true stay
// done, the rest are not written.
TEST_P(ConvertAbort, StopsBeforeTheFirstRowAfterAbort) {
  const auto [abortAfter, rowsWritten] = GetParam();
  // The effect is built with the fake's handle before any FakeAbortHost exists.
  OFX::ImageEffect effect{FakeAbortHost::handle()};
  TestImage source({0, 0, 3, 4}, 0, 0.5f), destination({0, 0, 3, 4}, 0, kSentinel);
  StageTestPlanes planes(3, 4, 1, kSentinel);
  {
    // A fresh host per stage resets the call count, so both stages see the same abort point. The
    // scope uninstalls the host before the checks.
    FakeAbortHost host(abortAfter);
    ProcessConvertToPlanar(effect, source.image.get(), planes.desc).multiThreadProcessImages({0, 0, 3, 4});
  }
  for (int y = 0; y < 4; ++y) EXPECT_EQ(planes.at(1, 2, y), y < rowsWritten ? 0.5f : kSentinel) << "row " << y;
  // Refilling the planes with 0.25 tells the second stage's output apart from the source's 0.5.
  planes.setInterior([](int, int, int) { return 0.25f; });
  {
    FakeAbortHost host(abortAfter);
    ProcessConvertFromPlanarAlpha(effect, planes.desc, destination.image.get(), source.image.get())
        .multiThreadProcessImages({0, 0, 3, 4});
  }
  for (int y = 0; y < 4; ++y) EXPECT_EQ(destination.at(2, y, 0), y < rowsWritten ? 0.25f : kSentinel) << "row " << y;
}

// Aborting at once writes nothing, aborting from the third call keeps rows 0 and 1, and a
// threshold of 100 never aborts within four rows.
INSTANTIATE_TEST_SUITE_P(Points, ConvertAbort,
                         ::testing::Values(AbortCase{0, 0}, AbortCase{2, 2}, AbortCase{100, 4}));

}  // namespace
