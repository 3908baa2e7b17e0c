// The separable filter with very long kernels (frames hundreds of thousands
// of pixels wide): within 1e-5 of the exact clamp-to-edge sums taken in
// double, edges included, for any shape and band split; kernels below the
// threshold keep the direct passes' bits.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "stages/LongKernelFilter.h"
#include "stages/ProcessFilterNoise.h"
#include "stages/ProcessRGBAFilter.h"
#include "StageTestPlanes.h"

namespace {

constexpr double kTolerance = 1e-5;

// One line filtered the plain way in double: out[i] = sum over t of w[t] *
// line[clamp(first + i + offset + t)].
std::vector<double> exactLine(const std::vector<float>& line, const std::vector<float>& w, int offset, int first,
                              int count) {
  const int n = int(line.size());
  std::vector<double> out(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    double sum = 0.0;
    for (int t = 0; t < int(w.size()); ++t)
      sum += double(w[size_t(t)]) * double(line[size_t(std::clamp(first + i + offset + t, 0, n - 1))]);
    out[size_t(i)] = sum;
  }
  return out;
}

// The clamp-to-edge separable filter in double: columns, then rows.
std::vector<double> exactFilter(const std::vector<float>& image, int w, int h, const std::vector<float>& kernel) {
  const int L = int(kernel.size());
  const int offset = -filterRadius(L);
  std::vector<float> column(static_cast<size_t>(h)), row(static_cast<size_t>(w));
  std::vector<double> vertical(image.size()), result(image.size());
  for (int x = 0; x < w; ++x) {
    for (int y = 0; y < h; ++y) column[size_t(y)] = image[size_t(y) * size_t(w) + size_t(x)];
    const std::vector<double> v = exactLine(column, kernel, offset, 0, h);
    for (int y = 0; y < h; ++y) vertical[size_t(y) * size_t(w) + size_t(x)] = v[size_t(y)];
  }
  for (int y = 0; y < h; ++y) {
    // The direct passes store the vertical result in float; so does the
    // long-kernel path.
    for (int x = 0; x < w; ++x) row[size_t(x)] = float(vertical[size_t(y) * size_t(w) + size_t(x)]);
    const std::vector<double> r = exactLine(row, kernel, offset, 0, w);
    std::copy(r.begin(), r.end(), result.begin() + std::ptrdiff_t(size_t(y) * size_t(w)));
  }
  return result;
}

// A Gaussian of `length` taps whose sigma is a sixth of the length (the
// film look's wide kernels), made asymmetric per plane so orientation and
// plane mix-ups show; plane 2 gets `zeroEnds` zero weights at both ends.
KernelSet longKernels(int length, int zeroEnds = 0) {
  KernelSet k;
  const double sigma = length / 6.0;
  for (int c = 0; c < 3; ++c) {
    k[c].resize(size_t(length));
    double sum = 0.0;
    for (int t = 0; t < length; ++t) {
      const double d = t - (length - 1) / 2.0;
      const double tilt = c == 0 ? 1.0 : (c == 1 ? 1.0 + 0.5 * t / length : 1.5 - 0.5 * t / length);
      k[c][size_t(t)] = float(std::exp(-0.5 * d * d / (sigma * sigma)) * tilt);
      sum += k[c][size_t(t)];
    }
    for (float& v : k[c]) v = float(v / sum);
  }
  const size_t z = size_t(std::min(zeroEnds, length));
  std::fill(k[2].begin(), k[2].begin() + z, 0.0f);
  std::fill(k[2].end() - z, k[2].end(), 0.0f);
  return k;
}

TEST(LongKernelFilter, ThresholdCountsTheUsedTaps) {
  std::vector<float> w(size_t(kLongKernelTaps) + 10, 0.5f);
  struct Case {
    int length, lead, trail;
    bool takes;
  };
  const Case cases[] = {{kLongKernelTaps - 1, 0, 0, false},
                        {kLongKernelTaps, 0, 0, true},
                        {kLongKernelTaps + 1, 1, 0, true},
                        {kLongKernelTaps + 1, 1, 1, false},
                        {97, 0, 0, false}};
  for (const Case& c : cases) {
    FilterPlane plane;
    plane.weights = w.data();
    plane.kernelLength = c.length;
    plane.leadingSkipped = c.lead;
    plane.trailingSkipped = c.trail;
    EXPECT_EQ(takesLongKernelPath(plane), c.takes) << c.length << " taps, " << c.lead << "/" << c.trail << " zero";
  }
}

// One line: every shape of line against kernel (far shorter, about as long,
// far longer), kernels centred or shifted wholly to one side, strided
// samples and ranges that start and stop anywhere.
struct LineCase {
  const char* name;
  int n, K, offset, first, count;
  long stride;
};

const LineCase kLineCases[] = {
    {"OneSample", 1, 2049, -1024, 0, 1, 1},
    {"TwoSamples", 2, 2049, -1024, 0, 2, 1},
    {"ShorterThanInnerLimit", 60, 1501, -750, 0, 60, 1},
    {"ShorterThanKernel", 700, 3001, -1500, 0, 700, 1},
    {"AboutKernelLength", 2500, 2047, -1023, 0, 2500, 1},
    {"ManyBlocks", 40000, 1025, -512, 0, 40000, 1},
    {"ManyBlocksStrided", 20000, 1201, -600, 0, 20000, 3},
    {"PartialRange", 30000, 1501, -750, 11111, 7777, 1},
    {"RangeAtTheEnd", 9000, 1025, -512, 8000, 1000, 1},
    {"KernelWhollyRight", 6000, 1100, 5, 0, 6000, 1},
    {"KernelWhollyLeft", 6000, 1100, -1104, 0, 6000, 1},
    {"KernelBeyondTheLine", 500, 1200, 900, 0, 500, 1},
};

class LongKernelLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(LongKernelLine, MatchesTheExactSum) {
  const LineCase& p = GetParam();
  const std::function<float(int, int, int)> random = randomImage(5, 0.0f, 1.0f);
  std::vector<float> samples(size_t(p.n) * size_t(p.stride), kPoison);
  std::vector<float> line(static_cast<size_t>(p.n));
  for (int i = 0; i < p.n; ++i) samples[size_t(i) * size_t(p.stride)] = line[size_t(i)] = random(0, i, 0);
  // A steep step near each end, so a wrong edge weight shows.
  line[0] = samples[0] = 1.0f;
  line[size_t(p.n) - 1] = samples[size_t(p.n - 1) * size_t(p.stride)] = 0.0f;
  const std::vector<float> w = longKernels(p.K)[1];
  std::vector<float> out(size_t(p.count) + 1, kSentinel);
  longKernelFilterLine(samples.data(), p.stride, p.n, w.data(), p.K, p.offset, p.first, p.count, out.data());
  const std::vector<double> want = exactLine(line, w, p.offset, p.first, p.count);
  for (int i = 0; i < p.count; ++i) ASSERT_NEAR(out[size_t(i)], want[size_t(i)], kTolerance) << "output " << i;
  EXPECT_EQ(out[size_t(p.count)], kSentinel);
}

INSTANTIATE_TEST_SUITE_P(Shapes, LongKernelLine, ::testing::ValuesIn(kLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The whole filter through the detail blur's stage, in wide and tall
// shapes, just below and above the threshold; source margins and scratch
// start as NaN (the filter reads neither).
struct ShapeCase {
  const char* name;
  int width, height, kernelLength;
  int zeroEnds = 0;
};

const ShapeCase kShapeCases[] = {
    {"WideRowBelow", 20000, 1, kLongKernelTaps - 2},
    {"WideRowAbove", 50000, 1, kLongKernelTaps + 1},
    {"TallColumnBelow", 1, 20000, kLongKernelTaps - 2},
    {"TallColumnAbove", 1, 50000, kLongKernelTaps + 1},
    {"WideBandAbove", 4000, 4, 2 * kLongKernelTaps + 1},
    {"TallBandAbove", 5, 4000, 2 * kLongKernelTaps + 1},
    {"BlockAbove", 40, 1100, kLongKernelTaps + 11},
    {"SmallerThanKernelAbove", 40, 30, kLongKernelTaps + 1},
    // Plane 2's zero ends bring its used taps below the threshold.
    {"ZeroEndsBringOnePlaneBelow", 3000, 3, kLongKernelTaps + 41, 30},
};

class LongKernelShapes : public ::testing::TestWithParam<ShapeCase> {
 protected:
  void SetUp() override {
    const ShapeCase& p = GetParam();
    const uint32_t border = uint32_t(std::min(p.kernelLength / 2, p.width));
    source = std::make_unique<StageTestPlanes>(p.width, p.height, border, kPoison, 0);
    source->setInterior(randomImage(17, 0.0f, 1.0f));
    for (int c = 0; c < 3; ++c) source->at(c, 0, 0) = 1.0f;  // a step at the corner
    kernels = longKernels(p.kernelLength, p.zeroEnds);
    bounds = {-7, 4, -7 + p.width, 4 + p.height};
  }

  std::unique_ptr<StageTestPlanes> filtered(unsigned bands) {
    const ShapeCase& p = GetParam();
    const uint32_t border = source->desc.border;
    StageTestPlanes scratch(p.width, p.height, border, kPoison, 0);
    auto output = std::make_unique<StageTestPlanes>(p.width, p.height, border, kSentinel, 0);
    ProcessRGBAFilter stage(effect, kernels, static_cast<unsigned short>(p.kernelLength), source->desc,
                            output->desc, scratch.desc, bounds);
    stage.setRenderWindow(bounds);
    for (unsigned i = bands; i-- > 0;) stage.multiThreadFunction(i, bands);
    return output;
  }

  bool longPath(int c) const {
    const FilterPlane plane = withoutZeroTaps({nullptr, nullptr, kernels[c].data(), GetParam().kernelLength});
    return takesLongKernelPath(plane);
  }

  OFX::ImageEffect effect{nullptr};
  std::unique_ptr<StageTestPlanes> source;
  KernelSet kernels;
  OfxRectI bounds{};
};

TEST_P(LongKernelShapes, LongKernelsAreExactEnoughShortOnesKeepTheirBits) {
  const ShapeCase& p = GetParam();
  const std::unique_ptr<StageTestPlanes> output = filtered(1);
  for (int c = 0; c < 3; ++c) {
    const std::vector<float> got = output->interior(c);
    if (longPath(c)) {
      const std::vector<double> want = exactFilter(source->interior(c), p.width, p.height, kernels[c]);
      for (size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], kTolerance) << "plane " << c << " at " << i;
    } else {
      const std::vector<float> want = referenceFilter(source->interior(c), p.width, p.height, kernels[c]);
      for (size_t i = 0; i < got.size(); ++i) ASSERT_TRUE(sameBits(got[i], want[i])) << "plane " << c << " at " << i;
    }
  }
  for (float m : output->margins()) ASSERT_EQ(m, kSentinel);
}

// Bands run in reverse order; each pixel comes out with the same bits as
// from one band. (The direct passes' bands are tested with the filter.)
using LongKernelBands = LongKernelShapes;
TEST_P(LongKernelBands, AnyBandSplitGivesTheSameBits) {
  const ShapeCase& p = GetParam();
  ASSERT_TRUE(longPath(0) || longPath(1) || longPath(2));
  const std::unique_ptr<StageTestPlanes> whole = filtered(1);
  for (unsigned bands : {2u, 3u, unsigned(std::min(p.height, 5))}) {
    const std::unique_ptr<StageTestPlanes> split = filtered(bands);
    for (int c = 0; c < 3; ++c) ASSERT_EQ(split->data[c], whole->data[c]) << bands << " bands, plane " << c;
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, LongKernelShapes, ::testing::ValuesIn(kShapeCases),
                         [](const auto& info) { return std::string(info.param.name); });

std::vector<ShapeCase> longKernelShapes() {
  std::vector<ShapeCase> above;
  for (const ShapeCase& c : kShapeCases)
    if (c.kernelLength >= kLongKernelTaps) above.push_back(c);
  return above;
}
INSTANTIATE_TEST_SUITE_P(Shapes, LongKernelBands, ::testing::ValuesIn(longKernelShapes()),
                         [](const auto& info) { return std::string(info.param.name); });

// A NaN or infinite sample reaches only what the kernel reaches, as in the
// direct passes; the rest of its transform block stays exact.
TEST(LongKernelFilter, NonFiniteSamplesStayWithinTheKernelsReach) {
  const int n = 20000, K = 1501, offset = -750;
  std::vector<float> line(static_cast<size_t>(n));
  const std::function<float(int, int, int)> random = randomImage(9);
  for (int i = 0; i < n; ++i) line[size_t(i)] = random(0, i, 0);
  const int bad = 9000;
  const std::vector<float> w = longKernels(K)[0];
  for (float v : {kPoison, std::numeric_limits<float>::infinity()}) {
    line[size_t(bad)] = v;
    std::vector<float> out(static_cast<size_t>(n));
    longKernelFilterLine(line.data(), 1, n, w.data(), K, offset, 0, n, out.data());
    line[size_t(bad)] = 0.5f;
    const std::vector<double> clean = exactLine(line, w, offset, 0, n);
    for (int i = 0; i < n; ++i) {
      const bool reached = i + offset <= bad && bad < i + offset + K;
      if (reached) {
        ASSERT_FALSE(std::isfinite(out[size_t(i)])) << "output " << i;
      } else {
        ASSERT_NEAR(out[size_t(i)], clean[size_t(i)], kTolerance) << "output " << i;
      }
    }
  }
}

// The grain filter shares the path: a wide noise row filtered with a long
// kernel adds the same grain for any band split.
TEST(LongKernelFilter, GrainFilterAddsTheExactFilteredNoise) {
  const int w = 8000, h = 3, K = kLongKernelTaps + 101;
  OFX::ImageEffect effect{nullptr};
  const KernelSet kernels = longKernels(K);
  StageTestPlanes noise(w, h, 8, kPoison, 0), scratch(w, h, 8, kPoison, 0), image(w, h, 8, kSentinel, 0);
  noise.setInterior(randomImage(21, -1.0f, 1.0f));
  image.setInterior(randomImage(22));
  const OfxRectI bounds{0, 0, w, h};
  ProcessFilterNoise stage(effect, kernels, noise.desc, scratch.desc, image.desc, bounds);
  stage.setParameter(0.5f);
  stage.setRenderWindow(bounds);
  for (unsigned i = 0; i < 2; ++i) stage.multiThreadFunction(i, 2);
  StageTestPlanes original(w, h, 8, kSentinel, 0);
  original.setInterior(randomImage(22));
  for (int c = 0; c < 3; ++c) {
    const std::vector<double> grain = exactFilter(noise.interior(c), w, h, kernels[c]);
    const std::vector<float> before = original.interior(c), after = image.interior(c);
    for (size_t i = 0; i < after.size(); ++i)
      ASSERT_NEAR(after[i], before[i] + 0.5 * grain[i], kTolerance) << "plane " << c << " at " << i;
  }
}

}  // namespace
