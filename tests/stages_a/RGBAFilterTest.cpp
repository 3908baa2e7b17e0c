// ProcessRGBAFilter: mix handling, constant images, length-1 kernels and
// non-finite pixels.
#include <gtest/gtest.h>

#include "stages/ProcessRGBAFilter.h"
#include "StageTestPlanes.h"

namespace {

// Weights that sum to exactly 1 in binary floating point.
const std::vector<float> kDyadicKernel{0.0625f, 0.5f, 0.25f, 0.125f, 0.0625f};

struct MixCase {
  float mix;
  // When false, the output must equal the source exactly.
  bool filterApplies;  // whether the expected result involves the filter
};

class RGBAFilterMix : public ::testing::TestWithParam<MixCase> {};

// The output starts as NaN: mix 0 must still give the source exactly, and a
// partial mix must blend with the filtered (not the stale) output.
TEST_P(RGBAFilterMix, BlendsFilteredWithSource) {
  const float mix = GetParam().mix;
  OFX::ImageEffect effect{nullptr};
  StageTestPlanes source(8, 6, 2, kPoison), scratch(8, 6, 2, kPoison), output(8, 6, 2, kPoison);
  source.setInterior(randomImage(11, -1.0f, 3.0f));
  source.replicateMargins();
  const KernelSet kernels{kDyadicKernel, kDyadicKernel, kDyadicKernel};
  ProcessRGBAFilter stage(effect, kernels, 5, source.desc, output.desc, scratch.desc, {0, 0, 8, 6});
  stage.setParameter(mix);
  stage.multiThreadProcessImages({0, 0, 8, 6});
  for (int c = 0; c < 3; ++c) {
    const std::vector<float> src = source.interior(c);
    const std::vector<float> filtered = referenceFilter(src, 8, 6, kDyadicKernel);
    const std::vector<float> got = output.interior(c);
    for (size_t i = 0; i < got.size(); ++i) {
      // Mix 1 expects the filtered value itself; a partial mix expects filtered * mix + src * (1 -
      // mix) in float, so with mix 0.25 the source keeps weight 0.75.
      const float want = GetParam().filterApplies ? (mix == 1.0f ? filtered[i] : filtered[i] * mix + src[i] * (1.0f - mix))
                                                  : src[i];
      // The comparison is exact, so the stage's blend must match this expression bit for bit.
      ASSERT_EQ(got[i], want) << "plane " << c << " element " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Mixes, RGBAFilterMix,
                         ::testing::Values(MixCase{0.0f, false}, MixCase{1.0f, true}, MixCase{0.25f, true},
                                           MixCase{0.7f, true}));

struct Size {
  int width, height;
  uint32_t border;
};

class RGBAFilterConstant : public ::testing::TestWithParam<Size> {};

// Every weight is a power of two and each kernel sums to 1, so weighted sums of 0.75, 1.75 and
// 2.75 come out exact. A constant plane must therefore come back unchanged, including pixels whose
// taps clamp at the edges.
TEST_P(RGBAFilterConstant, ConstantImageStaysConstantEdgesIncluded) {
  const auto [w, h, border] = GetParam();
  OFX::ImageEffect effect{nullptr};
  // Scratch starts as kPoison; any scratch value left unwritten but read would turn the output
  // into NaN.
  StageTestPlanes source(w, h, border, 0.0f), scratch(w, h, border, kPoison), output(w, h, border, kSentinel);
  source.setInterior([](int c, int, int) { return 0.75f + float(c); });
  source.replicateMargins();
  // The three planes get different kernels: five taps, one tap, and three taps with a trailing
  // zero.
  const KernelSet kernels{kDyadicKernel, std::vector<float>{1.0f}, std::vector<float>{0.5f, 0.5f, 0.0f}};
  ProcessRGBAFilter stage(effect, kernels, 5, source.desc, output.desc, scratch.desc, {0, 0, w, h});
  stage.multiThreadProcessImages({0, 0, w, h});
  for (int c = 0; c < 3; ++c)
    for (float v : output.interior(c)) ASSERT_EQ(v, 0.75f + float(c)) << "plane " << c;
}

INSTANTIATE_TEST_SUITE_P(Sizes, RGBAFilterConstant,
                         ::testing::Values(Size{1, 1, 2}, Size{1, 7, 2}, Size{7, 1, 0}, Size{2, 3, 1}, Size{12, 9, 4}));

// The weight applies in both passes: w * (w * source).
TEST(RGBAFilter, LengthOneKernelScalesTheSourceTwice) {
  OFX::ImageEffect effect{nullptr};
  StageTestPlanes source(5, 4, 1, kPoison), scratch(5, 4, 1, kPoison), output(5, 4, 1, kSentinel);
  source.setInterior(randomImage(5, -2.0f, 2.0f));
  // The negative weight checks the sign: -1 * (-1 * v) must give v back. With weight 2, a source
  // of 1.5 gives 6.
  const float weights[3] = {0.5f, 2.0f, -1.0f};
  const KernelSet kernels{std::vector<float>{weights[0]}, std::vector<float>{weights[1]},
                          std::vector<float>{weights[2]}};
  ProcessRGBAFilter stage(effect, kernels, 1, source.desc, output.desc, scratch.desc, {0, 0, 5, 4});
  stage.multiThreadProcessImages({0, 0, 5, 4});
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 5; ++x) EXPECT_EQ(output.at(c, x, y), weights[c] * (weights[c] * source.at(c, x, y)));
}

// A NaN or infinite pixel reaches only the pixels within the kernel's reach;
// everything else is the reference result, and nothing is read or written
// outside the planes (checked by the sanitizers).
TEST(RGBAFilter, NonFinitePixelsStayLocal) {
  OFX::ImageEffect effect{nullptr};
  const int w = 11, h = 9;
  StageTestPlanes source(w, h, 1, kPoison), scratch(w, h, 1, kPoison), output(w, h, 1, kSentinel);
  source.setInterior(randomImage(2));
  // One non-finite value per plane: NaN in plane 0's first corner, +infinity in the middle of
  // plane 1, and -infinity in plane 2's last corner.
  source.at(0, 0, 0) = kPoison;
  source.at(1, 5, 4) = std::numeric_limits<float>::infinity();
  source.at(2, w - 1, h - 1) = -std::numeric_limits<float>::infinity();
  const KernelSet kernels{kDyadicKernel, kDyadicKernel, kDyadicKernel};
  ProcessRGBAFilter stage(effect, kernels, 5, source.desc, output.desc, scratch.desc, {0, 0, w, h});
  stage.multiThreadProcessImages({0, 0, w, h});
  for (int c = 0; c < 3; ++c) {
    // The reference is run on the same non-finite input, so its NaN and infinite outputs mark
    // exactly the pixels the kernel reaches.
    const std::vector<float> want = referenceFilter(source.interior(c), w, h, kDyadicKernel);
    const std::vector<float> got = output.interior(c);
    for (size_t i = 0; i < got.size(); ++i) {
      // NaN must appear in the same places; infinities are compared with ==, so their signs must
      // also agree.
      ASSERT_EQ(std::isnan(got[i]), std::isnan(want[i])) << "plane " << c << " element " << i;
      if (!std::isnan(want[i])) {
        ASSERT_EQ(got[i], want[i]);
      }
    }
  }
  // (10, 8) lies more than four pixels from (0, 0) in both directions, beyond what five taps can
  // reach; the test expects (2, 2) to lie within reach.
  EXPECT_TRUE(std::isfinite(output.at(0, w - 1, h - 1)));  // beyond the NaN's reach
  EXPECT_TRUE(std::isnan(output.at(0, 2, 2)));
}

TEST(RGBAFilter, MismatchedBuffersAreLeftAlone) {
  OFX::ImageEffect effect{nullptr};
  // Scratch is one row shorter than the source and output.
  StageTestPlanes source(6, 6, 2, 1.0f), scratch(6, 5, 2, kPoison), output(6, 6, 2, kSentinel);
  const KernelSet kernels{kDyadicKernel, kDyadicKernel, kDyadicKernel};
  ProcessRGBAFilter stage(effect, kernels, 5, source.desc, output.desc, scratch.desc, {0, 0, 6, 6});
  stage.multiThreadProcessImages({0, 0, 6, 6});
  // data includes the margins, so the output must not be written anywhere, not even in its border.
  for (int c = 0; c < 3; ++c)
    for (float v : output.data[c]) ASSERT_EQ(v, kSentinel);
}

}  // namespace
