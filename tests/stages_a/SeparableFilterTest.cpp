// The shared separable filter, driven through ProcessRGBAFilter at mix 1:
// exact clamp-to-edge convolution in both directions, edges included, for any
// geometry, window and band split.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "stages/ProcessIMFilter.h"
#include "stages/ProcessRGBAFilter.h"
#include "StageTestPlanes.h"

namespace {

struct FilterCase {
  const char* name;
  int width, height;
  uint32_t border;
  int kernelLength;
  int rowBorder = -1;  // as the side margin unless given
  int zeroEnds = 0;    // zero weights at the kernels' ends, which the passes leave out
};

const FilterCase kFilterCases[] = {
    {"OnePixelOneTap", 1, 1, 0, 1},
    {"OnePixelLongKernel", 1, 1, 3, 7},
    {"OneColumn", 1, 9, 2, 5},
    {"OneRow", 9, 1, 2, 5},
    {"SmallerThanRadius", 3, 2, 4, 9},
    {"KernelLongerThanBorderAllows", 5, 4, 1, 9},
    {"NoBorder", 16, 5, 0, 3},
    {"EvenLength", 6, 7, 2, 2},
    {"Typical", 23, 11, 8, 17},
    {"SideMarginsOnly", 23, 11, 8, 17, 0},
    {"OneRowSideMarginsOnly", 9, 1, 2, 5, 0},
    {"TallRowMargins", 6, 4, 1, 7, 5},
    {"ZeroTapEnds", 23, 11, 8, 17, 0, 5},
    {"ZeroTapsReachBeyondImage", 3, 2, 4, 9, -1, 3},
    {"OneTapLeft", 9, 6, 2, 9, -1, 4},
    {"AllTapsZero", 7, 5, 2, 5, -1, 5},
};

// Different asymmetric kernels per plane, so plane mix-ups and mirrored
// kernels show.
// With zeroEnds, plane 0 starts with that many zero weights, plane 1 ends with
// them and plane 2 has them at both ends.
KernelSet kernelsOfLength(int L, int zeroEnds) {
  KernelSet k{rampKernel(L), rampKernel(L), rampKernel(L)};
  std::reverse(k[1].begin(), k[1].end());
  for (float& w : k[2]) w = w * 0.5f + 0.5f / float(L);
  const size_t z = size_t(std::min(zeroEnds, L));
  std::fill(k[0].begin(), k[0].begin() + z, 0.0f);
  std::fill(k[1].end() - z, k[1].end(), 0.0f);
  std::fill(k[2].begin(), k[2].begin() + z, 0.0f);
  std::fill(k[2].end() - z, k[2].end(), -0.0f);
  return k;
}

constexpr OfxRectI boundsAt(int x, int y, int w, int h) { return {x, y, x + w, y + h}; }

class SeparableFilter : public ::testing::TestWithParam<FilterCase> {
 protected:
  void SetUp() override {
    const FilterCase& p = GetParam();
    source = std::make_unique<StageTestPlanes>(p.width, p.height, p.border, kPoison, p.rowBorder);
    source->setInterior(randomImage(7, -0.5f, 2.0f));
    scratch = std::make_unique<StageTestPlanes>(p.width, p.height, p.border, kPoison, p.rowBorder);
    output = std::make_unique<StageTestPlanes>(p.width, p.height, p.border, kSentinel, p.rowBorder);
    kernels = kernelsOfLength(p.kernelLength, p.zeroEnds);
    bounds = boundsAt(-3, 5, p.width, p.height);
  }

  ProcessRGBAFilter makeStage() {
    return ProcessRGBAFilter(effect, kernels, static_cast<unsigned short>(GetParam().kernelLength), source->desc,
                             output->desc, scratch->desc, bounds);
  }

  void expectReferenceInside(const OfxRectI& window) {
    const FilterCase& p = GetParam();
    for (int c = 0; c < 3; ++c) {
      const std::vector<float> expected = referenceFilter(source->interior(c), p.width, p.height, kernels[c]);
      for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
          const bool inWindow = x + bounds.x1 >= window.x1 && x + bounds.x1 < window.x2 &&
                                y + bounds.y1 >= window.y1 && y + bounds.y1 < window.y2;
          const float want = inWindow ? expected[size_t(y) * size_t(p.width) + size_t(x)] : kSentinel;
          ASSERT_EQ(output->at(c, x, y), want) << "plane " << c << " at " << x << "," << y;
        }
    }
    for (float m : output->margins()) ASSERT_EQ(m, kSentinel);
  }

  OFX::ImageEffect effect{nullptr};
  std::unique_ptr<StageTestPlanes> source, scratch, output;
  KernelSet kernels;
  OfxRectI bounds{};
};

// Source margins hold NaN and the scratch starts as NaN: the result must not
// depend on either, so the filter reads neither stale margins nor cells it
// has not computed.
TEST_P(SeparableFilter, MatchesClampToEdgeReferenceEverywhere) {
  ProcessRGBAFilter stage = makeStage();
  stage.multiThreadProcessImages(bounds);
  expectReferenceInside(bounds);
}

TEST_P(SeparableFilter, WindowLargerThanImageWritesOnlyTheImage) {
  ProcessRGBAFilter stage = makeStage();
  stage.multiThreadProcessImages({bounds.x1 - 40, bounds.y1 - 40, bounds.x2 + 40, bounds.y2 + 40});
  expectReferenceInside(bounds);
}

TEST_P(SeparableFilter, SubWindowIsExactAndLeavesTheRestAlone) {
  const FilterCase& p = GetParam();
  const OfxRectI window{bounds.x1 + p.width / 3, bounds.y1 + p.height / 2, bounds.x2 - p.width / 4, bounds.y2};
  ProcessRGBAFilter stage = makeStage();
  stage.multiThreadProcessImages(window);
  expectReferenceInside(window);
}

// Bands run one after another in both orders: a band that wrote rows its
// neighbours read (source, or another band's scratch) would change them.
TEST_P(SeparableFilter, AnyBandSplitGivesTheSingleBandResult) {
  const FilterCase& p = GetParam();
  for (unsigned bands : {2u, 3u, unsigned(p.height) + 2u}) {
    for (bool reverse : {false, true}) {
      SCOPED_TRACE(testing::Message() << bands << " bands" << (reverse ? " reversed" : ""));
      for (auto& plane : output->data) std::fill(plane.begin(), plane.end(), kSentinel);
      for (auto& plane : scratch->data) std::fill(plane.begin(), plane.end(), kPoison);
      ProcessRGBAFilter stage = makeStage();
      stage.setRenderWindow(bounds);
      for (unsigned i = 0; i < bands; ++i) stage.multiThreadFunction(reverse ? bands - 1 - i : i, bands);
      expectReferenceInside(bounds);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Geometries, SeparableFilter, ::testing::ValuesIn(kFilterCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A kernel vector shorter than the announced length counts as padded with
// zero weights (no read past its end).
TEST(SeparableFilterKernels, ShortKernelIsZeroPadded) {
  OFX::ImageEffect effect{nullptr};
  StageTestPlanes source(7, 6, 3, kPoison), scratch(7, 6, 3, kPoison), output(7, 6, 3, kSentinel);
  source.setInterior(randomImage(3));
  const KernelSet shortKernels{std::vector<float>{0.5f, 0.25f, 0.25f}, std::vector<float>{1.0f},
                               std::vector<float>{}};
  ProcessRGBAFilter stage(effect, shortKernels, 5, source.desc, output.desc, scratch.desc, {0, 0, 7, 6});
  stage.multiThreadProcessImages({0, 0, 7, 6});
  for (int c = 0; c < 3; ++c) {
    std::vector<float> padded = shortKernels[c];
    padded.resize(5, 0.0f);
    EXPECT_EQ(output.interior(c), referenceFilter(source.interior(c), 7, 6, padded)) << "plane " << c;
  }
}

// Outer Gaussian taps can be subnormal. The passes flush subnormal values to
// zero, which leaves every sum of normal size bit for bit as the IEEE
// reference has it, changes only sums below the normal range, and leaves the
// calling thread's floating-point mode as it found it.
TEST(SeparableFilterKernels, SubnormalTapsChangeOnlySumsBelowTheNormalRange) {
  OFX::ImageEffect effect{nullptr};
  const std::vector<float> taps{1e-40f, 3e-39f, 0.05f, 0.2f, 0.5f, 0.2f, 0.05f, 2e-39f, 1e-41f};
  const KernelSet kernels{taps, taps, taps};
  const int w = 19, h = 13;
  struct Case {
    const char* name;
    std::function<float(int, int, int)> image;
  };
  // A lone pixel in the dark: its far neighbours see only subnormal products.
  const Case cases[] = {{"normal values", randomImage(11, 0.05f, 1.0f)},
                        {"lone pixel", [](int, int x, int y) { return x == 9 && y == 6 ? 1.0f : 0.0f; }}};
#if defined(__x86_64__)
  const unsigned callers[] = {0x1F80u, 0x1F80u | 0x8040u};  // the default mode, and one that flushes already
#else
  const unsigned callers[] = {0u};
#endif
  for (const Case& k : cases)
    for (unsigned mode : callers) {
#if defined(__x86_64__)
      _mm_setcsr(mode);
#endif
      StageTestPlanes source(w, h, 4, kPoison), scratch(w, h, 4, kPoison), output(w, h, 4, kSentinel);
      source.setInterior(k.image);
      ProcessRGBAFilter stage(effect, kernels, 9, source.desc, output.desc, scratch.desc, {0, 0, w, h});
      stage.multiThreadProcessImages({0, 0, w, h});
#if defined(__x86_64__)
      EXPECT_EQ(_mm_getcsr() & ~0x3Fu, mode) << k.name << ": the mode, not the exception flags";
      _mm_setcsr(0x1F80u);
#endif
      const std::vector<float> expected = referenceFilter(source.interior(0), w, h, taps);
      const std::vector<float> result = output.interior(0);
      for (size_t i = 0; i < expected.size(); ++i) {
        const float got = result[i];
        if (std::fabs(expected[i]) >= FLT_MIN)
          ASSERT_EQ(got, expected[i]) << k.name << " at " << i;
        else
          ASSERT_LT(std::fabs(got - expected[i]), FLT_MIN) << k.name << " at " << i;
      }
    }
}

TEST(SeparableFilterKernels, RadiusFollowsRoundedHalfLength) {
  const std::pair<int, int> cases[] = {{0, -1}, {1, 0}, {2, 0}, {3, 1}, {4, 1}, {15, 7}, {73, 36}, {97, 48}};
  for (auto [length, radius] : cases) EXPECT_EQ(filterRadius(length), radius) << "length " << length;
}

}  // namespace
