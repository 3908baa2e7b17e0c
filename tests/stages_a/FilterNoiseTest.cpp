// ProcessFilterNoise: the grain filter and the add, on the CPU path.
#include <gtest/gtest.h>

#include "stages/ProcessFilterNoise.h"
#include "StageTestPlanes.h"

namespace {

// One parameter set: plane size, margin width around each plane, tap count shared by all three
// kernels, and the grain's mix weight. The last case gives 15 taps to a 4 x 3 image with a
// one-pixel border, so clamping, not margin reads, must supply the edge taps.
struct NoiseCase {
  const char* name;
  int width, height;
  uint32_t border;
  int kernelLength;
  float mix;
};

const NoiseCase kNoiseCases[] = {
    {"MixOne", 10, 8, 7, 15, 1.0f},
    {"MixZero", 10, 8, 7, 15, 0.0f},
    {"PartialMix", 9, 12, 3, 7, 0.35f},
    {"OnePixel", 1, 1, 2, 5, 1.0f},
    {"OneRow", 17, 1, 2, 5, 0.5f},
    {"OneColumn", 1, 17, 2, 5, 0.5f},
    {"KernelWiderThanImageAndBorder", 4, 3, 1, 15, 1.0f},
};

class FilterNoise : public ::testing::TestWithParam<NoiseCase> {
 protected:
  // image + mix * (clamp-to-edge filter of the noise), per plane.
  std::vector<float> expected(const StageTestPlanes& noise, const StageTestPlanes& image, const KernelSet& k,
                              int c) const {
    const NoiseCase& p = GetParam();
    // Only interiors go into the reference, so the NaN noise margins never reach the expected
    // values.
    const std::vector<float> filtered = referenceFilter(noise.interior(c), p.width, p.height, k[c]);
    std::vector<float> want = image.interior(c);
    // Computed in float as image + mix * filtered; the vectors are compared with ASSERT_EQ, so the
    // stage must produce exactly these values.
    for (size_t i = 0; i < want.size(); ++i) want[i] = want[i] + p.mix * filtered[i];
    return want;
  }
};

// Noise margins hold NaN (the filter clamps instead of trusting them); the
// noise planes are only read, and bands run in either order give the same
// grain as one band.
TEST_P(FilterNoise, AddsTheFilteredNoiseForAnyBandSplit) {
  const NoiseCase& p = GetParam();
  // Plane 2 gets the same taps in reverse order, so using one plane's kernel on another, or
  // flipping a kernel's direction, can change the result.
  KernelSet k{rampKernel(p.kernelLength), rampKernel(p.kernelLength), rampKernel(p.kernelLength)};
  std::reverse(k[2].begin(), k[2].end());
  // height + 1 asks for more bands than there are rows.
  for (unsigned bands : {1u, 2u, 3u, unsigned(p.height) + 1u}) {
    // Running the bands last to first checks that no band depends on an earlier band having run.
    for (bool reverse : {false, true}) {
      SCOPED_TRACE(testing::Message() << bands << " bands" << (reverse ? " reversed" : ""));
      OFX::ImageEffect effect{nullptr};
      StageTestPlanes noise(p.width, p.height, p.border, kPoison), scratch(p.width, p.height, p.border, kPoison),
          image(p.width, p.height, p.border, kSentinel);
      noise.setInterior(randomImage(13, -1.0f, 1.0f));
      image.setInterior(randomImage(14, 0.0f, 1.0f));
      // The whole noise storage, margins included, is kept for a bitwise comparison at the end;
      // NaN margins would fail a plain == check.
      const std::array<std::vector<float>, 3> noiseBefore = noise.data;
      // Rebuilds the image's starting values from the same seed, because the stage changes image
      // in place.
      StageTestPlanes original(p.width, p.height, p.border, kSentinel);
      original.setInterior(randomImage(14, 0.0f, 1.0f));
      // Bounds start at (2, 3), not the origin, so the stage must offset window coordinates by the
      // bounds to index the planes.
      const OfxRectI bounds{2, 3, 2 + p.width, 3 + p.height};
      ProcessFilterNoise stage(effect, k, noise.desc, scratch.desc, image.desc, bounds);
      stage.setParameter(p.mix);
      stage.setRenderWindow(bounds);
      for (unsigned i = 0; i < bands; ++i) stage.multiThreadFunction(reverse ? bands - 1 - i : i, bands);
      for (int c = 0; c < 3; ++c) ASSERT_EQ(image.interior(c), expected(noise, original, k, c)) << "plane " << c;
      // The stage writes only the interior; every margin must keep kSentinel.
      for (float m : image.margins()) ASSERT_EQ(m, kSentinel);
      for (int c = 0; c < 3; ++c)
        for (size_t i = 0; i < noiseBefore[c].size(); ++i) ASSERT_TRUE(sameBits(noise.data[c][i], noiseBefore[c][i]));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FilterNoise, ::testing::ValuesIn(kNoiseCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FilterNoiseKernels, UnitKernelAddsTheRawNoiseTimesTheMix) {
  OFX::ImageEffect effect{nullptr};
  StageTestPlanes noise(5, 4, 1, kPoison), scratch(5, 4, 1, kPoison), image(5, 4, 1, 0.25f);
  noise.setInterior(randomImage(3, -1.0f, 1.0f));
  const KernelSet unit{std::vector<float>{1.0f}, std::vector<float>{1.0f}, std::vector<float>{1.0f}};
  ProcessFilterNoise stage(effect, unit, noise.desc, scratch.desc, image.desc, {0, 0, 5, 4});
  stage.setParameter(0.5f);
  stage.setRenderWindow({0, 0, 5, 4});
  stage.process();
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 5; ++x) EXPECT_EQ(image.at(c, x, y), 0.25f + 0.5f * noise.at(c, x, y));
}

// A sub-window gets grain; the rest of the image is untouched.
TEST(FilterNoiseKernels, OnlyTheWindowReceivesGrain) {
  OFX::ImageEffect effect{nullptr};
  StageTestPlanes noise(8, 6, 2, kPoison), scratch(8, 6, 2, kPoison), image(8, 6, 2, 0.5f);
  // The taps sum to 1 and clamping repeats edge values, so the filtered noise is 1 everywhere. The
  // expected 1.5 = 0.5 + 1 * 1 therefore relies on the mix being 1 when setParameter is never
  // called.
  noise.setInterior([](int, int, int) { return 1.0f; });
  const std::vector<float> k{0.25f, 0.5f, 0.25f};
  ProcessFilterNoise stage(effect, {k, k, k}, noise.desc, scratch.desc, image.desc, {0, 0, 8, 6});
  // The window covers x 2..4 and y 1..3, nine pixels; bounds are at the origin, so window and
  // plane coordinates coincide.
  stage.multiThreadProcessImages({2, 1, 5, 4});
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 8; ++x) {
        const bool inside = x >= 2 && x < 5 && y >= 1 && y < 4;
        ASSERT_EQ(image.at(c, x, y), inside ? 1.5f : 0.5f) << x << "," << y;
      }
}

}  // namespace
