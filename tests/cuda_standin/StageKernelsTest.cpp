// Two of the plug-in's kernels, from their own sources, launched through
// cudaLaunchKernel with the launchers' CUDA geometry, against the same
// arithmetic written out here.
#include <cuda_runtime_api.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <tuple>
#include <vector>

#include "device/CudaLaunchGeometry.h"
#include "StandinKernel.h"
#include "StandinTestDevice.h"
#include "kernel/kernels/ProcessIMFilter.kernel.h"
#include "kernel/kernels/ProcessRGBAGain.kernel.h"

namespace {

// Extra floats behind every buffer: a kernel writing past its image changes them.
constexpr size_t kTail = 64;

// A device buffer of n floats (and the tail), released by the test's end.
class DeviceFloats {
 public:
  // Room for n floats plus kTail more; failures are recorded with EXPECT, so the test goes on.
  explicit DeviceFloats(size_t n) : m_Count(n) {
    EXPECT_EQ(cudaMalloc(reinterpret_cast<void**>(&m_Data), (n + kTail) * sizeof(float)), cudaSuccess);
  }
  DeviceFloats(size_t n, const std::vector<float>& host) : DeviceFloats(n) {
    // Only the first n floats are copied, so the tail keeps the bytes the allocation started with.
    EXPECT_EQ(cudaMemcpy(m_Data, host.data(), n * sizeof(float), cudaMemcpyHostToDevice), cudaSuccess);
  }
  ~DeviceFloats() { EXPECT_EQ(cudaFree(m_Data), cudaSuccess); }
  DeviceFloats(const DeviceFloats&) = delete;
  DeviceFloats& operator=(const DeviceFloats&) = delete;

  float* get() const { return m_Data; }
  std::vector<float> download() const {
    std::vector<float> host(m_Count);
    EXPECT_EQ(cudaMemcpy(host.data(), m_Data, m_Count * sizeof(float), cudaMemcpyDeviceToHost), cudaSuccess);
    return host;
  }
  // Whether the tail still holds the bytes fresh device memory has.
  bool tailUntouched() const {
    std::vector<unsigned char> tail(kTail * sizeof(float));
    EXPECT_EQ(cudaMemcpy(tail.data(), m_Data + m_Count, tail.size(), cudaMemcpyDeviceToHost), cudaSuccess);
    for (unsigned char b : tail)
      if (b != 0xFF) return false;
    return true;
  }

 private:
  size_t m_Count;
  float* m_Data = nullptr;
};

std::vector<float> pseudoRandom(size_t n, uint32_t seed, float low, float high) {
  std::vector<float> v(n);
  for (float& x : v) {
    // Linear congruential step; seed >> 8 keeps the top 24 bits, and dividing by 2^24 gives a
    // fraction in [0, 1) that scales into the range from low toward high.
    seed = seed * 1664525u + 1013904223u;
    x = low + (high - low) * float(seed >> 8) / float(1u << 24);
  }
  return v;
}

// Bit patterns, so that NaNs compare too.
std::vector<uint32_t> bitsOf(const std::vector<float>& v) {
  std::vector<uint32_t> bits(v.size());
  std::memcpy(bits.data(), v.data(), v.size() * sizeof(float));
  return bits;
}

dim3 toDim3(const CudaExtent& e) { return dim3(unsigned(e.x), unsigned(e.y), unsigned(e.z)); }

struct ImageSize {
  int width, height;
};
std::ostream& operator<<(std::ostream& os, const ImageSize& s) { return os << s.width << "x" << s.height; }
// A single pixel, a block smaller than one 32-wide tile, sizes one past a tile boundary, and a
// single row.
const ImageSize kSizes[] = {{1, 1}, {17, 5}, {33, 65}, {300, 1}};

// ---- Halation gain -------------------------------------------------------

// h = (s * gain + d) / (1 + gain), v = d * (1 - mix) + h * mix, then the
// interpolating lookup of the 262144-entry linear-domain table.
float referenceGainPixel(float s, float d, float gain, float mix, const std::vector<float>& table) {
  const float h = (s * gain + d) / (1.0f + gain);
  const float v = d * (1.0f - mix) + h * mix;
  float p = v * 262143.0f / 469.0f;
  // Written as !(p > 0) so that NaN as well as negatives lands on index 0; a NaN v gives table[0].
  if (!(p > 0.0f)) p = 0.0f;
  // Keeps i + 1 inside the 262144 entries: v = 469 gives p = 262143, clamped to 262142, so i =
  // 262142, x = 0 and the result is table[262142].
  if (p > 262142.0f) p = 262142.0f;
  const int i = int(p);
  const float x = p - float(i);
  return table[size_t(i)] * (1.0f - x) + table[size_t(i) + 1] * x;
}

class GainKernel : public StandinDevice, public testing::WithParamInterface<ImageSize> {};

TEST_P(GainKernel, MatchesTheArithmeticBitForBit) {
  const auto [width, height] = GetParam();
  const size_t n = size_t(width) * size_t(height);
  std::vector<float> table(262144);
  for (size_t i = 0; i < table.size(); ++i) table[i] = std::sqrt(float(i)) * 0.01f - 0.5f;
  std::vector<float> image = pseudoRandom(n, 7, -1.0f, 520.0f);
  const std::vector<float> halation = pseudoRandom(n, 11, 0.0f, 80.0f);
  const float specials[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 0.0f,
                            1e-40f, 469.0f};
  // Specials go to indices 0, 7, 14, 21 and 28 taken modulo n; with n = 1 only the NaN is placed,
  // because i must stay below n.
  for (size_t i = 0; i < n && i < std::size(specials); ++i) image[i * 7 % n] = specials[i];

  const DeviceFloats lut(table.size(), table);
  const DeviceFloats src(n, halation);
  const float gainsAndMixes[][2] = {{0.3f, 0.6f}, {2.0f, 1.0f}, {0.0f, 0.0f}};
  for (const auto& [gain, mix] : gainsAndMixes) {
    SCOPED_TRACE(testing::Message() << "gain " << gain << " mix " << mix);
    // A fresh destination per gain and mix, so each case starts from the same image.
    const DeviceFloats dst(n, image);
    float* dstPtr = dst.get();
    const float* srcPtr = src.get();
    const float* lutPtr = lut.get();
    int w = width, h = height;
    // The kernel takes 1 + gain precomputed; the reference computes the same float sum itself.
    float m = mix, g = gain, divisor = 1.0f + gain;
    // cudaLaunchKernel takes one pointer per kernel parameter, in the kernel's parameter order.
    void* args[] = {&dstPtr, &srcPtr, &lutPtr, &w, &h, &m, &g, &divisor};
    const CudaLaunch geometry = cudaLaunchFor(CudaKernel::RGBAGain, uint32_t(width), uint32_t(height));
    ASSERT_EQ(cudaLaunchKernel(EMULSA_STANDIN_KERNEL(ProcessRGBAGain), toDim3(geometry.grid),
                               toDim3(geometry.block), args, 0, nullptr),
              cudaSuccess);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);

    std::vector<float> expected(n);
    // The halation buffer is the reference's s and the image it overwrites is d.
    for (size_t i = 0; i < n; ++i) expected[i] = referenceGainPixel(halation[i], image[i], gain, mix, table);
    // Comparing bit patterns lets NaN outputs match NaN expectations, which == on floats would
    // not.
    EXPECT_EQ(bitsOf(dst.download()), bitsOf(expected));
    EXPECT_TRUE(dst.tailUntouched());
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, GainKernel, testing::ValuesIn(kSizes));

// ---- Separable filter, one pass and both -----------------------------------

// Every row convolved with the taps (edge pixels repeated), fused
// multiply-adds in tap order, written transposed (height x width becomes
// width x height).
std::vector<float> referenceRowsTransposed(const std::vector<float>& src, int width, int height,
                                           const std::vector<float>& taps) {
  const int length = int(taps.size());
  // Centre offset: 7 taps give 3, 4 taps give 1 (taps cover x-1 to x+2), 1 tap gives 0 and 41 taps
  // give 20.
  const int radius = (length + 1) / 2 - 1;
  std::vector<float> out(src.size());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      float sum = 0.0f;
      for (int i = 0; i < length; ++i) {
        // Samples left or right of the row repeat its first or last pixel; with 41 taps on a
        // 1-wide row all taps read pixel 0.
        const int sx = std::clamp(x - radius + i, 0, width - 1);
        // std::fma in tap order, so rounding matches a kernel doing the same fused sequence bit
        // for bit.
        sum = std::fma(src[size_t(y) * size_t(width) + size_t(sx)], taps[size_t(i)], sum);
      }
      // Output pixel (x, y) goes to row x, column y of a width-row, height-column image.
      out[size_t(x) * size_t(height) + size_t(y)] = sum;
    }
  }
  return out;
}

class FilterKernel : public StandinDevice, public testing::WithParamInterface<std::tuple<ImageSize, int>> {};

TEST_P(FilterKernel, BothPassesMatchConvolutionAndTransposeBitForBit) {
  const auto [size, length] = GetParam();
  const auto [width, height] = size;
  const size_t n = size_t(width) * size_t(height);
  const std::vector<float> image = pseudoRandom(n, 3, -2.0f, 9.0f);
  const std::vector<float> taps = pseudoRandom(size_t(length), 5, 0.01f, 0.3f);

  const DeviceFloats source(n, image), scratch(n), output(n), weights(taps.size(), taps);
  const void* kernel = EMULSA_STANDIN_KERNEL(imfilter32);  // CUDA's 32 x 32 tile
  // The geometry always takes the image's own width and height for either shape, while w and h are
  // passed to the kernel as given by each call.
  auto pass = [&](const DeviceFloats& to, const DeviceFloats& from, CudaKernel shape, int w, int h) {
    float* dst = to.get();
    const float* src = from.get();
    const float* filterKernel = weights.get();
    int len = length;
    void* args[] = {&dst, &src, &filterKernel, &w, &h, &len};
    const CudaLaunch geometry = cudaLaunchFor(shape, uint32_t(width), uint32_t(height));
    // The block must be 32 wide to match the imfilter32 kernel launched.
    EXPECT_EQ(geometry.block.x, 32u);
    return cudaLaunchKernel(kernel, toDim3(geometry.grid), toDim3(geometry.block), args, 0, nullptr);
  };
  ASSERT_EQ(pass(scratch, source, CudaKernel::IMFilterRows, width, height), cudaSuccess);
  // The scratch buffer is transposed, so this pass reads rows of height pixels and width rows;
  // filtering them and transposing again filters columns and restores the original orientation.
  ASSERT_EQ(pass(output, scratch, CudaKernel::IMFilterColumns, height, width), cudaSuccess);
  ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);

  const std::vector<float> rows = referenceRowsTransposed(image, width, height, taps);
  EXPECT_EQ(bitsOf(scratch.download()), bitsOf(rows));
  // The reference applied twice with the dimensions swapped gives the expected result of both
  // passes.
  EXPECT_EQ(bitsOf(output.download()), bitsOf(referenceRowsTransposed(rows, height, width, taps)));
  EXPECT_TRUE(scratch.tailUntouched());
  EXPECT_TRUE(output.tailUntouched());
}

// Tap counts: one, even, odd, and longer than most rows (every tap clamped).
INSTANTIATE_TEST_SUITE_P(SizesAndTaps, FilterKernel,
                         testing::Combine(testing::ValuesIn(kSizes), testing::Values(1, 4, 7, 41)));

}  // namespace
