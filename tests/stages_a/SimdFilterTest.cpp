// The vectorised filter loops on every instruction set this CPU runs: each
// must give exactly the bits of the plain ascending-tap sums, on sizes that
// leave partial vectors and partial row groups, with the awkward float
// values (zeros of both signs, subnormals, infinities, NaN) included.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "stages/ProcessRGBAFilter.h"
#include "stages/SeparableFilterKernels.h"
#include "kernel/SimdTarget.h"
#include "StageTestPlanes.h"

namespace {

// Runs the test body once per available target and restores the default.
class EachSimdTarget : public ::testing::Test {
 protected:
  template <typename Body>
  void forEachTarget(Body body) {
    for (SimdTarget target : availableSimdTargets()) {
      SCOPED_TRACE(simdTargetName(target));
      forceSimdTarget(target);
      body();
    }
    resetSimdTarget();
  }
  void TearDown() override { resetSimdTarget(); }
};

float awkwardValue(uint32_t i) {
  static const float special[] = {0.0f, -0.0f, std::numeric_limits<float>::denorm_min(), 1e-38f,
                                  std::numeric_limits<float>::infinity(), -3.5f, 1e30f,
                                  std::numeric_limits<float>::quiet_NaN()};
  if (i % 13 == 5) return special[(i / 13) % 8];
  return randomImage(11, -2.0f, 3.0f)(0, int(i), 0);
}

std::vector<float> awkwardValues(size_t n, uint32_t salt) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = awkwardValue(uint32_t(i) * 7u + salt);
  return v;
}

// Same bits, except that any NaN matches any NaN: which of two NaN operands
// an x86 add passes on depends on the operand order the compiler picks for a
// commutative operation, in scalar code as well.
void expectSameBits(const std::vector<float>& got, const std::vector<float>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    if (std::isnan(want[i])) {
      ASSERT_TRUE(std::isnan(got[i])) << "element " << i;
    } else {
      ASSERT_TRUE(sameBits(got[i], want[i])) << "element " << i << ": " << got[i] << " instead of " << want[i];
    }
  }
}

TEST_F(EachSimdTarget, VerticalTapsMatchPlainSums) {
  const int lengths[] = {0, 1, 2, 9, 25, 97};
  const int rowCounts[] = {1, 3, 4, 8, 9, 19};
  const int widths[] = {1, 7, 16, 31, 33, 64, 95};
  for (int length : lengths) {
    const std::vector<float> weights = awkwardValues(size_t(length), 3);
    for (int rowCount : rowCounts) {
      const int sourceRows = rowCount + std::max(length, 1) - 1;
      for (int n : widths) {
        SCOPED_TRACE(testing::Message() << "length " << length << ", rows " << rowCount << ", width " << n);
        const std::vector<float> source = awkwardValues(size_t(sourceRows) * size_t(n), uint32_t(n));
        std::vector<const float*> rows;
        for (int s = 0; s < sourceRows; ++s) rows.push_back(source.data() + size_t(s) * size_t(n));
        std::vector<float> want(size_t(rowCount) * size_t(n));
        for (int j = 0; j < rowCount; ++j)
          for (int x = 0; x < n; ++x) {
            float sum = 0.0f;
            for (int t = 0; t < length; ++t) {
              const float product = weights[size_t(t)] * rows[size_t(j + t)][x];
              sum = sum + product;
            }
            want[size_t(j) * size_t(n) + size_t(x)] = sum;
          }
        forEachTarget([&] {
          std::vector<float> got(want.size(), kSentinel);
          std::vector<float*> outs;
          for (int j = 0; j < rowCount; ++j) outs.push_back(got.data() + size_t(j) * size_t(n));
          verticalTaps(rows.data(), rowCount, weights.data(), length, outs.data(), n);
          expectSameBits(got, want);
        });
      }
    }
  }
}

TEST_F(EachSimdTarget, HorizontalTapsMatchPlainSums) {
  for (int length : {0, 1, 2, 15, 25, 97}) {
    const std::vector<float> weights = awkwardValues(size_t(length), 5);
    for (int n : {1, 3, 15, 16, 17, 63, 64, 65, 79, 200}) {
      SCOPED_TRACE(testing::Message() << "length " << length << ", width " << n);
      const std::vector<float> source = awkwardValues(size_t(n + length), uint32_t(length));
      std::vector<float> want(static_cast<size_t>(n));
      for (int i = 0; i < n; ++i) {
        float sum = 0.0f;
        for (int t = 0; t < length; ++t) {
          const float product = weights[size_t(t)] * source[size_t(i + t)];
          sum = sum + product;
        }
        want[size_t(i)] = sum;
      }
      forEachTarget([&] {
        // One element of room after the row shows a write past its end.
        std::vector<float> got(size_t(n) + 1, kSentinel);
        horizontalTaps(source.data(), weights.data(), length, got.data(), n);
        EXPECT_EQ(got.back(), kSentinel);
        got.pop_back();
        expectSameBits(got, want);
      });
    }
  }
}

// The whole stage on frames wide and tall enough for full vector blocks and
// row groups, with the render's side margins and with thin ones (edge columns
// then take the clamped path).
struct WideCase {
  int width, height;
  uint32_t border;
  int kernelLength;
};

TEST_F(EachSimdTarget, FilterStageMatchesReferenceOnWideFrames) {
  const WideCase cases[] = {{131, 19, 36, 73}, {200, 9, 48, 97}, {67, 17, 3, 25}, {64, 8, 12, 25}, {97, 11, 0, 15}};
  OFX::ImageEffect effect{nullptr};
  for (const WideCase& p : cases) {
    SCOPED_TRACE(testing::Message() << p.width << "x" << p.height << " border " << p.border << " length "
                                    << p.kernelLength);
    StageTestPlanes source(p.width, p.height, p.border, kPoison, 0);
    source.setInterior(randomImage(17, -0.5f, 2.0f));
    const std::vector<float> kernel = rampKernel(p.kernelLength);
    const KernelSet kernels{kernel, kernel, kernel};
    std::array<std::vector<float>, 3> want;
    for (int c = 0; c < 3; ++c) want[c] = referenceFilter(source.interior(c), p.width, p.height, kernel);
    forEachTarget([&] {
      StageTestPlanes scratch(p.width, p.height, p.border, kPoison, 0);
      StageTestPlanes output(p.width, p.height, p.border, kSentinel, 0);
      ProcessRGBAFilter stage(effect, kernels, static_cast<unsigned short>(p.kernelLength), source.desc,
                              output.desc, scratch.desc, {0, 0, p.width, p.height});
      stage.multiThreadProcessImages({0, 0, p.width, p.height});
      for (int c = 0; c < 3; ++c) expectSameBits(output.interior(c), want[c]);
    });
  }
}

TEST(SimdTargets, GenericIsAlwaysAvailableAndTheWidestIsActive) {
  const std::vector<SimdTarget> targets = availableSimdTargets();
  ASSERT_FALSE(targets.empty());
  EXPECT_EQ(targets.front(), SimdTarget::Generic);
  EXPECT_EQ(activeSimdTarget(), targets.back());
}

}  // namespace
