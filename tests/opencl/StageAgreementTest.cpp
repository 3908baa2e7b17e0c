// Each planar stage on OpenCL against its CPU routine on the same input, at
// awkward sizes, with random and structured values.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdlib>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "DevicePlanes.h"
#include "model/FilmLookConfig.h"
#include "model/LogEncoding.h"
#include "stages/ProcessDrivingNoise.h"
#include "stages/ProcessFilterNoise.h"
#include "stages/ProcessPixelInterpolate.h"
#include "stages/ProcessRGBAFilter.h"
#include "stages/ProcessRGBAFilterSharpen.h"
#include "stages/ProcessRGBAGain.h"

namespace {

struct Size {
  uint32_t w, h;
};
const Size kSizes[] = {{1, 1}, {17, 5}, {1, 300}, {300, 1}, {1921, 1081}};

std::string name(Size s, bool random) {
  return std::to_string(s.w) + "x" + std::to_string(s.h) + (random ? " random" : " structured");
}

// Random values over the working range and a little beyond, or ramps with a
// hard-edged checker.
void fillInput(HostPlanes& p, bool random, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> value(-0.05f, 1.1f);
  std::vector<float> noise(size_t(p.w) * p.h * 3);
  for (float& v : noise) v = value(rng);
  p.fill([&](int c, int x, int y) {
    if (random) return noise[(size_t(y) * p.w + size_t(x)) * 3 + size_t(c)];
    const float ramp = 0.1f + 0.6f * float(x) / float(std::max(1u, p.w - 1)) + 0.2f * float(y) / float(std::max(1u, p.h - 1));
    return ((x / 3 + y / 3) % 2 ? 0.25f : 0.0f) + ramp * (0.8f + 0.1f * float(c));
  });
}

struct Tables {
  std::vector<float> decode = std::vector<float>(kLogTableSize), encode = std::vector<float>(kLinTableSize);
  CSConversion d3ToD4, d4ToD3, linToD4, d3ToLin;
  Tables() {
    makeLogEnDecoder(decode.data(), encode.data());
    makeLogEnDecoderD3(&d3ToD4, &d4ToD3, &linToD4, &d3ToLin);
  }
};
const Tables& tables() {
  static const Tables t;
  return t;
}

KernelSet gaussians(float sigmaScale, int length) {
  return {gaussian1D(2.0f * sigmaScale, length), gaussian1D(3.5f * sigmaScale, length), gaussian1D(5.0f * sigmaScale, length)};
}

void expectBitExact(const std::vector<float>& cpu, const std::vector<float>& gpu, const std::string& what) {
  ASSERT_EQ(cpu.size(), gpu.size());
  for (size_t i = 0; i < cpu.size(); ++i)
    ASSERT_EQ(std::bit_cast<uint32_t>(cpu[i]), std::bit_cast<uint32_t>(gpu[i]))
        << what << " element " << i << ": " << cpu[i] << " vs " << gpu[i];
}

// |cpu - gpu| <= tolerance for every element.
void expectNear(const std::vector<float>& cpu, const std::vector<float>& gpu, float tolerance, const std::string& what) {
  ASSERT_EQ(cpu.size(), gpu.size());
  for (size_t i = 0; i < cpu.size(); ++i)
    ASSERT_NEAR(cpu[i], gpu[i], tolerance) << what << " element " << i;
}

class StageAgreement : public ::testing::Test {
 protected:
  OFX::ImageEffect effect{nullptr};
  void SetUp() override {
    if (!testDevice()) GTEST_SKIP() << "no OpenCL device";
  }
};

// Same single-precision expression on both back-ends: bit for bit.
TEST_F(StageAgreement, LogSpaceGainIsBitExact) {
  const std::vector<float> gains = {0.3f, 0.15f, 0.05f};
  for (Size s : kSizes)
    for (bool random : {false, true})
      for (float mix : {1.0f, 0.4f}) {
        HostPlanes src(s.w, s.h, 2), cpuDst(s.w, s.h, 2);
        fillInput(src, random, 1);
        fillInput(cpuDst, !random, 2);
        DevicePlanes gSrc(src), gDst(cpuDst);
        ProcessRGBAGain cpu(effect, gains, src.desc, cpuDst.desc, {0, 0, int(s.w), int(s.h)},
                            const_cast<float*>(tables().encode.data()));
        cpu.setParameter(mix);
        runOnCpu(cpu, s.w, s.h);
        ProcessRGBAGain gpu(effect, gains, gSrc.desc(), gDst.desc(), {0, 0, int(s.w), int(s.h)},
                            const_cast<float*>(tables().encode.data()));
        gpu.setParameter(mix);
        runOnOpenCl(gpu, s.w, s.h);
        for (int c = 0; c < 3; ++c) expectBitExact(cpuDst.interior(c), gDst.read(c), name(s, random));
      }
}

// The noise generator is fixed to the bit on every back-end.
TEST_F(StageAgreement, GrainSynthesisIsBitExact) {
  // A sorted domain (searched by bisection) and one that is not (scanned).
  const std::vector<float> domains[] = {{0.0f, 0.2f, 0.45f, 0.7f, 1.0f}, {0.0f, 0.45f, 0.2f, 0.7f, 1.0f}};
  std::array<std::vector<float>, 3> slopes, intercepts;
  for (int c = 0; c < 3; ++c) {
    slopes[c] = {0.01f * float(c + 1), 0.02f, -0.01f, 0.03f, 0.03f};
    intercepts[c] = {0.004f, 0.003f * float(c + 1), 0.01f, -0.002f, -0.002f};
  }
  for (Size s : kSizes)
    for (bool random : {false, true})
      for (unsigned long frame : {0ul, 17ul, (1ul << 32) + 5})
        for (const std::vector<float>& domain : domains) {
          HostPlanes src(s.w, s.h, 1), cpuOut(s.w, s.h, 1);
          fillInput(src, random, 3);
          DevicePlanes gSrc(src), gOut(cpuOut);
          const std::array<float, 3> corr = {0.3f, 0.2f, 0.1f};
          ProcessDrivingNoise cpu(effect, domain, slopes, intercepts, corr, src.desc, cpuOut.desc, frame,
                                  {0, 0, int(s.w), int(s.h)});
          runOnCpu(cpu, s.w, s.h);
          ProcessDrivingNoise gpu(effect, domain, slopes, intercepts, corr, gSrc.desc(), gOut.desc(), frame,
                                  {0, 0, int(s.w), int(s.h)});
          runOnOpenCl(gpu, s.w, s.h);
          for (int c = 0; c < 3; ++c) expectBitExact(cpuOut.interior(c), gOut.read(c), name(s, random));
        }
}

// The separable filter sums L products: rows first with fused multiply-adds
// on the device, columns first with separate operations on the CPU. For
// normalised weights and values below 1.1 every partial sum stays below 1.1,
// so each of the 2L roundings moves the result by at most 2^-24 * 1.1:
// with L <= 97 that is below 1.3e-5; the blend adds one rounding more.
constexpr float kFilterTolerance = 1.5e-5f;

TEST_F(StageAgreement, BlurAndHalationFilterAgreeWithinSumRounding) {
  for (Size s : kSizes)
    for (bool random : {false, true})
      for (int length : {25, 73, 97})
        for (float mix : {1.0f, 0.6f, 0.0f}) {
          const uint32_t b = uint32_t(length / 2);
          HostPlanes src(s.w, s.h, b), out(s.w, s.h, b), scratch(s.w, s.h, b);
          fillInput(src, random, 4);
          DevicePlanes gSrc(src), gOut(out), gScratch(scratch);
          const KernelSet k = gaussians(1.0f, length);
          ProcessRGBAFilter cpu(effect, k, uint16_t(length), src.desc, out.desc, scratch.desc, {0, 0, int(s.w), int(s.h)});
          cpu.setParameter(mix);
          runOnCpu(cpu, s.w, s.h);
          ProcessRGBAFilter gpu(effect, k, uint16_t(length), gSrc.desc(), gOut.desc(), gScratch.desc(),
                                {0, 0, int(s.w), int(s.h)});
          gpu.setParameter(mix);
          runOnOpenCl(gpu, s.w, s.h);
          for (int c = 0; c < 3; ++c)
            expectNear(out.interior(c), gOut.read(c), kFilterTolerance,
                       name(s, random) + " L " + std::to_string(length) + " mix " + std::to_string(mix));
        }
}

// A device that computes on CPU cores filters pixel runs along rows and then
// columns; a GPU filters tiles and transposes. Both take the same taps in
// the same order, so every shape gives the same bits: here the default
// shape of this device against both tile edges, with kernels whose zero
// ends are left out (narrow Gaussians), lopsided ones (zeros at one end
// only), even lengths and kernels longer than the image.
TEST_F(StageAgreement, FilterShapesGiveTheSameBits) {
  auto lopsided = [](int length) {
    KernelSet k;
    for (int c = 0; c < 3; ++c) {
      k[c].assign(size_t(length), 0.0f);
      for (int i = 0; i < length; ++i)
        if (i >= length / 3) k[c][size_t(i)] = 0.05f + 0.01f * float((i * (c + 3)) % 7);
    }
    return k;
  };
  struct Case {
    int length;
    KernelSet kernels;
  };
  const Case cases[] = {{1, gaussians(1.0f, 1)}, {4, gaussians(0.7f, 4)},   {25, gaussians(1.0f, 25)},
                        {73, gaussians(9.0f, 73)}, {97, gaussians(1.0f, 97)}, {40, lopsided(40)}};
  for (Size s : kSizes)
    for (const Case& k : cases) {
      const uint32_t b = uint32_t(k.length / 2);
      HostPlanes src(s.w, s.h, b), out(s.w, s.h, b);
      fillInput(src, true, 5);
      std::array<std::vector<float>, 3> results[3];
      const char* shapes[] = {nullptr, "16", "32"};
      for (int shape = 0; shape < 3; ++shape) {
        if (shapes[shape]) setenv("EMULSA_OPENCL_TILE", shapes[shape], 1);
        DevicePlanes gSrc(src), gOut(out), gScratch(out);
        ProcessRGBAFilter gpu(effect, k.kernels, uint16_t(k.length), gSrc.desc(), gOut.desc(), gScratch.desc(),
                              {0, 0, int(s.w), int(s.h)});
        gpu.setParameter(1.0f);
        runOnOpenCl(gpu, s.w, s.h);
        unsetenv("EMULSA_OPENCL_TILE");
        for (int c = 0; c < 3; ++c) results[shape][size_t(c)] = gOut.read(c);
      }
      for (int shape = 1; shape < 3; ++shape)
        for (int c = 0; c < 3; ++c)
          expectBitExact(results[0][size_t(c)], results[shape][size_t(c)],
                         name(s, true) + " L " + std::to_string(k.length) + " tile " + shapes[shape]);
    }
}

TEST_F(StageAgreement, GrainFilteringAgreesWithinSumRounding) {
  const KernelSet k = gaussians(0.3f, 15);
  for (Size s : kSizes)
    for (bool random : {false, true}) {
      HostPlanes noise(s.w, s.h, 7), scratch(s.w, s.h, 7), image(s.w, s.h, 7);
      fillInput(noise, random, 5);
      fillInput(image, !random, 6);
      DevicePlanes gNoise(noise), gScratch(scratch), gImage(image);
      ProcessFilterNoise cpu(effect, k, noise.desc, scratch.desc, image.desc, {0, 0, int(s.w), int(s.h)});
      cpu.setParameter(0.7f);
      runOnCpu(cpu, s.w, s.h);
      ProcessFilterNoise gpu(effect, k, gNoise.desc(), gScratch.desc(), gImage.desc(), {0, 0, int(s.w), int(s.h)});
      gpu.setParameter(0.7f);
      runOnOpenCl(gpu, s.w, s.h);
      for (int c = 0; c < 3; ++c) expectNear(image.interior(c), gImage.read(c), 2 * kFilterTolerance, name(s, random));
    }
}

// Sharpening ends in a truncating lookup of the decode table: a value that
// the filter's rounding moves across an entry boundary reads the neighbouring
// entry. So every device value must be the CPU's entry or one of its two
// neighbours.
TEST_F(StageAgreement, SharpeningReadsTheSameOrANeighbouringDecodeEntry) {
  const Tables& t = tables();
  CSConversion bypass;
  bypass.bypass = true;
  CSConversion linear;
  linear.lut = t.encode;
  linear.isLinRange = true;
  const CSConversion* conversions[] = {&bypass, &linear, &t.d3ToD4, &t.linToD4};
  const std::vector<float> strengths = {0.6f, 0.5f, 0.4f};
  const std::vector<float>& decode = t.decode;
  for (Size s : kSizes)
    for (bool random : {false, true})
      for (const CSConversion* conversion : conversions)
        for (float mix : {1.0f, 0.5f}) {
          const int length = 73;
          const uint32_t b = uint32_t(length / 2);
          HostPlanes src(s.w, s.h, b), out(s.w, s.h, b), scratch(s.w, s.h, b);
          fillInput(src, random, 8);
          DevicePlanes gSrc(src), gOut(out), gScratch(scratch);
          const KernelSet k = gaussians(1.0f, length);
          CSConversion* conv = const_cast<CSConversion*>(conversion);
          ProcessRGBAFilterSharpen cpu(effect, k, strengths, uint16_t(length), src.desc, out.desc, scratch.desc,
                                       {0, 0, int(s.w), int(s.h)}, const_cast<float*>(decode.data()), conv);
          cpu.setParameter(mix);
          runOnCpu(cpu, s.w, s.h);
          ProcessRGBAFilterSharpen gpu(effect, k, strengths, uint16_t(length), gSrc.desc(), gOut.desc(),
                                       gScratch.desc(), {0, 0, int(s.w), int(s.h)}, const_cast<float*>(decode.data()),
                                       conv);
          gpu.setParameter(mix);
          runOnOpenCl(gpu, s.w, s.h);
          for (int c = 0; c < 3; ++c) {
            const auto a = out.interior(c), g = gOut.read(c);
            for (size_t i = 0; i < a.size(); ++i) {
              if (a[i] == g[i]) continue;
              const size_t e = size_t(std::lower_bound(decode.begin(), decode.end(), a[i]) - decode.begin());
              const bool neighbour = (e > 0 && g[i] == decode[e - 1]) || (e + 1 < decode.size() && g[i] == decode[e + 1]);
              ASSERT_TRUE(neighbour) << name(s, random) << " element " << i << ": " << a[i] << " vs " << g[i];
            }
          }
        }
}

// The weave's source position is computed in double on the CPU and in float
// on the device (a few ulps of a coordinate below 2048, 2^-13 pixel), and
// the device's sine may differ from the C library's by an ulp or two; for
// values below 1.1 with neighbour differences up to 1.15 that moves a
// normalised 7 x 7 Lanczos sample by well under 5e-4.
TEST_F(StageAgreement, WeaveAgreesWithinPositionRounding) {
  for (Size s : kSizes)
    for (bool random : {false, true})
      for (unsigned long frame : {0ul, 77ul, 239ul}) {
        HostPlanes src(s.w, s.h, 4), out(s.w, s.h, 4);
        fillInput(src, random, 9);
        DevicePlanes gSrc(src), gOut(out);
        ProcessPixelInterpolate cpu(effect, src.desc, out.desc, frame, 1.0f, 1.0f, {0, 0, int(s.w), int(s.h)});
        runOnCpu(cpu, s.w, s.h);
        ProcessPixelInterpolate gpu(effect, gSrc.desc(), gOut.desc(), frame, 1.0f, 1.0f, {0, 0, int(s.w), int(s.h)});
        runOnOpenCl(gpu, s.w, s.h);
        for (int c = 0; c < 3; ++c) expectNear(out.interior(c), gOut.read(c), 5e-4f, name(s, random));
      }
}

}  // namespace
