// ProcessRGBAGain: halation sum, renormalisation, blend and the interpolating
// encode lookup.
#include <gtest/gtest.h>

#include "model/LogEncoding.h"
#include "stages/ProcessRGBAGain.h"
#include "StageTestPlanes.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// T[i] = i * 469 / 262143: the lookup returns (almost) v itself, so the
// value before encoding can be read back.
const std::vector<float>& identityEncodeTable() {
  static const std::vector<float> table = [] {
    std::vector<float> t(kLinTableSize);
    for (size_t i = 0; i < t.size(); ++i) t[i] = float(double(i) * kLUT_SCALE / kLUT18bSamplePoints);
    return t;
  }();
  return table;
}

// T[i] = i: the ends of the table are easy to tell apart.
const std::vector<float>& indexEncodeTable() {
  static const std::vector<float> table = [] {
    std::vector<float> t(kLinTableSize);
    for (size_t i = 0; i < t.size(); ++i) t[i] = float(i);
    return t;
  }();
  return table;
}

// Runs the stage on a 1 x 1 image with blurred value s and image value d in
// all planes and the same gain on every channel.
float runGain(float s, float d, float gain, float mix, const std::vector<float>& table) {
  OFX::ImageEffect effect{nullptr};
  StageTestPlanes source(1, 1, 1, kPoison), destination(1, 1, 1, kSentinel);
  source.at(0, 0, 0) = s;
  destination.at(0, 0, 0) = d;
  ProcessRGBAGain stage(effect, {gain, gain, gain}, source.desc, destination.desc, {0, 0, 1, 1},
                        const_cast<float*>(table.data()));
  stage.setParameter(mix);
  stage.multiThreadProcessImages({0, 0, 1, 1});
  for (float m : destination.margins()) EXPECT_EQ(m, kSentinel);
  return destination.at(0, 0, 0);
}

struct GainCase {
  const char* name;
  float s, d, gain, mix;
  float valueBeforeEncoding;
};

const GainCase kGainCases[] = {
    {"ZeroGainGivesImage", 5.0f, 0.3f, 0.0f, 1.0f, 0.3f},
    {"EqualPlanesGiveImage", 0.8f, 0.8f, 3.0f, 1.0f, 0.8f},
    {"MixZeroGivesImage", 9.0f, 0.4f, 2.0f, 0.0f, 0.4f},
    {"Vision500TRed", 1.0f, 0.0f, 0.13816935f, 1.0f, 0.121396f},
    {"HalfMix", 2.0f, 1.0f, 1.0f, 0.5f, 1.25f},
    {"AboveOne", 40.0f, 10.0f, 0.5f, 1.0f, 20.0f},
};

class RGBAGainFormula : public ::testing::TestWithParam<GainCase> {};

TEST_P(RGBAGainFormula, EncodesTheRenormalisedBlend) {
  const GainCase& p = GetParam();
  const float got = runGain(p.s, p.d, p.gain, p.mix, identityEncodeTable());
  EXPECT_NEAR(got, p.valueBeforeEncoding, 2e-6f * std::max(1.0f, p.valueBeforeEncoding) + 1e-6f);
}

INSTANTIATE_TEST_SUITE_P(Points, RGBAGainFormula, ::testing::ValuesIn(kGainCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct TableEndCase {
  const char* name;
  float s, d;
  float expected;  // entry of the index table
};

// NaN and infinities must land on a table entry, never outside the table.
const TableEndCase kTableEnds[] = {
    {"Zero", 0.0f, 0.0f, 0.0f},
    {"AtScale", 469.0f, 469.0f, 262142.0f},
    {"Huge", 1e30f, 1e30f, 262142.0f},
    {"Negative", -1.0f, -0.5f, 0.0f},
    {"PlusInfinity", kInf, 0.0f, 262142.0f},
    {"MinusInfinity", 0.0f, -kInf, 0.0f},
    {"NaNBlur", kPoison, 0.0f, 0.0f},
    {"InfinitiesCancel", kInf, -kInf, 0.0f},
};

class RGBAGainTableEnds : public ::testing::TestWithParam<TableEndCase> {};

TEST_P(RGBAGainTableEnds, ClampsToTheTable) {
  EXPECT_EQ(runGain(GetParam().s, GetParam().d, 1.0f, 1.0f, indexEncodeTable()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Ends, RGBAGainTableEnds, ::testing::ValuesIn(kTableEnds),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RGBAGain, BlackEncodesToTheFirstEntryOfTheRealTable) {
  std::vector<float> decode(kLogTableSize), encode(kLinTableSize);
  makeLogEnDecoder(decode.data(), encode.data());
  EXPECT_NEAR(runGain(0.0f, 0.0f, 0.13816935f, 1.0f, encode), 0.092864126f, 1e-7f);
}

// Per-channel gains, a window smaller than the image and image bounds not at
// the origin: only the window changes, each plane with its own gain, and a
// band split gives the same result.
TEST(RGBAGain, WindowAndChannelsAndBands) {
  const OfxRectI bounds{4, -2, 13, 5};  // 9 x 7
  const OfxRectI window{6, -1, 12, 5};
  const std::vector<float> gains{0.5f, 1.0f, 3.0f};
  const std::vector<float>& table = identityEncodeTable();
  OFX::ImageEffect effect{nullptr};
  StageTestPlanes source(9, 7, 2, kPoison), single(9, 7, 2, kSentinel), banded(9, 7, 2, kSentinel);
  source.setInterior(randomImage(4, 0.0f, 2.0f));
  single.setInterior(randomImage(9, 0.0f, 2.0f));
  banded.setInterior(randomImage(9, 0.0f, 2.0f));
  StageTestPlanes original(9, 7, 2, kSentinel);
  original.setInterior(randomImage(9, 0.0f, 2.0f));

  ProcessRGBAGain one(effect, gains, source.desc, single.desc, bounds, const_cast<float*>(table.data()));
  one.setParameter(0.6f);
  one.multiThreadProcessImages(window);
  ProcessRGBAGain many(effect, gains, source.desc, banded.desc, bounds, const_cast<float*>(table.data()));
  many.setParameter(0.6f);
  many.setRenderWindow(window);
  for (unsigned i = 0; i < 4; ++i) many.multiThreadFunction(3 - i, 4);

  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 9; ++x) {
        const bool inWindow = x + bounds.x1 >= window.x1 && x + bounds.x1 < window.x2 && y + bounds.y1 >= window.y1;
        const float d = original.at(c, x, y);
        const float h = (source.at(c, x, y) * gains[size_t(c)] + d) / (gains[size_t(c)] + 1.0f);
        const float want = inWindow ? lookupLin(table.data(), d * 0.4f + h * 0.6f) : d;
        ASSERT_NEAR(single.at(c, x, y), want, 1e-6f) << c << " " << x << "," << y;
        ASSERT_EQ(banded.at(c, x, y), single.at(c, x, y));
      }
  for (float m : single.margins()) ASSERT_EQ(m, kSentinel);
}

TEST(RGBAGain, MissingTableLeavesPlanesAlone) {
  OFX::ImageEffect effect{nullptr};
  StageTestPlanes source(2, 2, 0, 1.0f), destination(2, 2, 0, 0.5f);
  ProcessRGBAGain stage(effect, {1.0f}, source.desc, destination.desc, {0, 0, 2, 2}, nullptr);
  stage.multiThreadProcessImages({0, 0, 2, 2});
  for (int c = 0; c < 3; ++c)
    for (float v : destination.data[c]) EXPECT_EQ(v, 0.5f);
}

}  // namespace
