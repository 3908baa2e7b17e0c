// Kernel lengths, Gaussians and grain filters of the film look record.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "model/FilmLookConfig.h"

namespace {

// Grain filter description of the 500T red channel: two lobe sigmas and
// weights, then the overall gain.
const std::vector<float> k500TRedGrainFilter = {0.6997915f, 1.5669593f, 4.074986f, -0.018179895f, 1.5812566f};

// The 0.0f start makes the accumulation run in float.
float sum(const std::vector<float>& v) { return std::accumulate(v.begin(), v.end(), 0.0f); }

// All three channels get the same description. Scale and length are set without resizing, so each
// test decides whether calcNewKernelSizes runs.
FilmLookConfig configWithGrainFilter(const std::vector<float>& filter, float scale, uint16_t length) {
  FilmLookConfig config;
  config.grainFilter = {filter, filter, filter};
  config.resolutionScale = scale;
  config.grainFilterLength = length;
  return config;
}

// The scale is width / 4608, and scales of 1 or less keep the base lengths. At 6144 the scale is
// 1.3333: 97 gives 129.3, which rounds to 129, and 15 gives 20, which becomes the odd 21. At 8192,
// 97 × 1.7778 = 172.4 rounds to 172 and becomes 173.
TEST(KernelLengths, FollowTheSourceWidth) {
  struct Case {
    int width;
    uint16_t detail97, detail73, halation, grain;
  };
  const Case cases[] = {
      {1920, 97, 73, 25, 15},    {3840, 97, 73, 25, 15},    {4608, 97, 73, 25, 15},
      {4609, 97, 73, 25, 15},    {5000, 105, 79, 27, 17},   {6144, 129, 97, 33, 21},
      {6912, 147, 111, 39, 23},  {8192, 173, 131, 45, 27},  {9216, 195, 147, 51, 31},
      {12288, 259, 195, 67, 41},
  };
  for (const Case& c : cases) {
    FilmLookConfig config;
    config.resolutionScale = float(c.width) / 4608.0f;
    config.halationKernelLength = 25;
    config.detailKernelLength = 97;
    config.grainFilterLength = 15;
    calcNewKernelSizes(config);
    EXPECT_EQ(config.detailKernelLength, c.detail97) << c.width;
    EXPECT_EQ(config.halationKernelLength, c.halation) << c.width;
    EXPECT_EQ(config.grainFilterLength, c.grain) << c.width;
    EXPECT_EQ(getNewKernelSize(config.resolutionScale, 73), c.detail73) << c.width;
  }
}

// NaN, zero, negative and unit scales keep the length. Products round to the nearest length, and
// even results become the next odd one. From 675.7 × 97 = 65542.9 upward the result is held at
// 65535 instead of wrapping.
TEST(KernelLengths, OutOfRangeScalesAreDefined) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    float scale;
    uint16_t length;
    uint16_t expected;
  };
  const Case cases[] = {
      {std::numeric_limits<float>::quiet_NaN(), 97, 97},
      {1.0f, 97, 97},
      {0.0f, 97, 97},
      {-3.0f, 97, 97},
      {2.0f, 10, 21},       // even products become odd
      {1.5f, 3, 5},         // 4.5 rounds away from zero to 5
      {675.0f, 97, 65475},  // the last lengths below 16 bits
      {675.6f, 97, 65533},
      {675.7f, 97, 65535},  // beyond them: held at the largest odd length,
      {676.0f, 97, 65535},  // not wrapped to 37 taps (65573 in 16 bits)
      {1352.0f, 97, 65535},  // nor to 73 (131145)
      {1e30f, 97, 65535},   // beyond int32 too
      {kInf, 97, 65535},
      {kInf, 0, 0},         // 0 taps times infinity is no length at all
  };
  for (const Case& c : cases)
    EXPECT_EQ(getNewKernelSize(c.scale, c.length), c.expected) << c.scale << " x " << c.length;
}

// Raw weights are exp(-x²/2) at x = 0, ±1, ±2, which are 1, 0.6065 and 0.1353. Their sum is
// 2.4837, so the centre tap is 1 / 2.4837 = 0.40262 and the next is 0.6065 / 2.4837 = 0.24420.
TEST(Gaussian1D, KnownTapsForSigmaOneLengthFive) {
  const std::vector<float> expected = {0.054489f, 0.244201f, 0.402620f, 0.244201f, 0.054489f};
  const std::vector<float> taps = gaussian1D(1.0f, 5);
  ASSERT_EQ(taps.size(), expected.size());
  for (size_t i = 0; i < taps.size(); ++i) EXPECT_NEAR(taps[i], expected[i], 1e-6f) << i;
}

// Mirror taps must match exactly, not just within a tolerance, and taps may not fall anywhere on
// the way to the centre.
TEST(Gaussian1D, NormalisedSymmetricAndPeakedAtTheCentre) {
  struct Case {
    float sigma;
    int length;
  };
  for (const Case& c : {Case{0.3f, 15}, Case{2.5f, 25}, Case{12.0f, 97}, Case{40.0f, 259}}) {
    const std::vector<float> taps = gaussian1D(c.sigma, c.length);
    ASSERT_EQ(taps.size(), size_t(c.length));
    EXPECT_NEAR(sum(taps), 1.0f, 1e-5f) << c.sigma;
    // For an odd length, length / 2 is the centre index, for example 7 of 15.
    const size_t mid = size_t(c.length / 2);
    for (size_t i = 0; i < mid; ++i) {
      EXPECT_EQ(taps[i], taps[taps.size() - 1 - i]) << c.sigma << " tap " << i;
      EXPECT_LE(taps[i], taps[i + 1]) << c.sigma << " tap " << i;
    }
  }
}

// A single tap, or a sigma that is zero, negative, NaN or subnormal, still gives finite taps with
// exactly 1 at the centre. A length of zero or less gives an empty kernel.
TEST(Gaussian1D, DegenerateCallsGiveFiniteKernels) {
  struct Case {
    float sigma;
    int length;
  };
  for (const Case& c : {Case{1.0f, 1}, Case{0.0f, 5}, Case{-1.0f, 5},
                        Case{std::numeric_limits<float>::quiet_NaN(), 7}, Case{1e-40f, 5}}) {
    const std::vector<float> taps = gaussian1D(c.sigma, c.length);
    ASSERT_EQ(taps.size(), size_t(c.length));
    for (float t : taps) EXPECT_TRUE(std::isfinite(t)) << c.sigma << " x " << c.length;
    EXPECT_EQ(taps[size_t(c.length / 2)], 1.0f) << c.sigma << " x " << c.length;
  }
  EXPECT_TRUE(gaussian1D(1.0f, 0).empty());
  EXPECT_TRUE(gaussian1D(1.0f, -4).empty());
}

// half holds taps 0 to 7, with 7 the centre, and the rest mirror it. Each tap is checked to a
// relative 1e-4, and the 15 taps sum to the description's gain of 1.58126.
TEST(IntraFilter, Matches500TRedAtTheReferenceWidth) {
  const std::vector<float> half = {0.000406271f, 0.000600917f, 0.000836873f, 0.00109744f,
                                   0.00144592f,  0.0165897f,   0.322929f,    0.893446f};
  FilmLookConfig config = configWithGrainFilter(k500TRedGrainFilter, 1.0f, 15);
  calcApproxIntraFilter(config);
  for (const std::vector<float>& taps : config.intraFilter) {
    ASSERT_EQ(taps.size(), 15u);
    for (size_t i = 0; i < half.size(); ++i) {
      EXPECT_NEAR(taps[i], half[i], half[i] * 1e-4f) << i;
      EXPECT_NEAR(taps[14 - i], half[i], half[i] * 1e-4f) << 14 - i;
    }
    EXPECT_NEAR(sum(taps), 1.58126f, 1e-4f);
  }
}

// Lengths stay 15 for scales up to 1, and 15 × 2.6667 = 40 becomes 41. At scale 0.25 the taps sum
// to 1.58126 × 0.5 = 0.79063.
TEST(IntraFilter, SymmetricAndSummingToTheScaledGain) {
  for (float scale : {0.25f, 0.5f, 1.0f, 1.3333f, 2.6667f}) {
    FilmLookConfig config = configWithGrainFilter(k500TRedGrainFilter, scale, 15);
    calcNewKernelSizes(config);
    calcApproxIntraFilter(config);
    const std::vector<float>& taps = config.intraFilter[0];
    ASSERT_EQ(taps.size(), config.grainFilterLength) << scale;
    for (size_t i = 0; i < taps.size(); ++i) EXPECT_NEAR(taps[i], taps[taps.size() - 1 - i], 1e-6f) << scale;
    EXPECT_NEAR(sum(taps), k500TRedGrainFilter[4] * std::sqrt(scale), 1e-4f) << scale;
  }
}

TEST(IntraFilter, SmallerImagesShrinkTheLobes) {
  // At half the reference width the length stays 15 while both sigmas halve
  // and the weights and gain follow the square root of the scale.
  const float s = 0.5f, r = std::sqrt(s);
  const std::vector<float>& g = k500TRedGrainFilter;
  FilmLookConfig scaled = configWithGrainFilter(g, s, 15);
  calcNewKernelSizes(scaled);
  ASSERT_EQ(scaled.grainFilterLength, 15);
  calcApproxIntraFilter(scaled);
  // Entries 0 and 2 are the sigmas and entries 1, 3 and 4 are the weights and gain, so the first
  // sigma becomes 0.6997915 × 0.5 = 0.3499 at scale 1.
  FilmLookConfig equivalent = configWithGrainFilter({g[0] * s, g[1] * r, g[2] * s, g[3] * r, g[4] * r}, 1.0f, 15);
  calcApproxIntraFilter(equivalent);
  for (size_t i = 0; i < 15; ++i) EXPECT_NEAR(scaled.intraFilter[1][i], equivalent.intraFilter[1][i], 1e-5f) << i;
  // A narrower first lobe concentrates more of the gain in the centre tap.
  FilmLookConfig reference = configWithGrainFilter(g, 1.0f, 15);
  calcApproxIntraFilter(reference);
  // Tap 7 is the centre, and it is compared as a share of each kernel's own sum.
  EXPECT_GT(scaled.intraFilter[1][7] / sum(scaled.intraFilter[1]),
            reference.intraFilter[1][7] / sum(reference.intraFilter[1]));
}

// For each case, all three channels end up as exactly grainFilterLength (15) zeros.
TEST(IntraFilter, UnusableDescriptionsLeaveZeros) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    std::vector<float> filter;
    float scale;
  };
  const Case cases[] = {
      {"lobes cancel", {1.5f, 2.0f, 1.5f, 2.0f, 1.0f}, 1.0f},
      {"zero scale", k500TRedGrainFilter, 0.0f},
      {"negative scale", k500TRedGrainFilter, -1.0f},
      {"NaN scale", k500TRedGrainFilter, nan},
      {"short description", {0.7f, 1.5f}, 1.0f},
  };
  for (const Case& c : cases) {
    FilmLookConfig config = configWithGrainFilter(c.filter, c.scale, 15);
    // 40 entries differ from the length 15, so a result of size 15 shows that the vector was
    // rebuilt.
    config.intraFilter[2].assign(40, 9.0f);  // stale taps must not survive
    calcApproxIntraFilter(config);
    for (const std::vector<float>& taps : config.intraFilter) {
      ASSERT_EQ(taps.size(), 15u) << c.what;
      for (float t : taps) EXPECT_EQ(t, 0.0f) << c.what;
    }
  }
}

}  // namespace
