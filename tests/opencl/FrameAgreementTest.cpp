// Whole frames through the built bundle's entry points, rendered by the
// command-line host once on the CPU and once on the GPU back-end: OpenCL
// (PoCL here) or, built with EMULSA_AGREEMENT_ON_CUDA, CUDA on the CPU
// stand-in device. The back-ends must agree everywhere, edges included.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Bundle.h"
#include "Instance.h"
#include "model/ConversionTables.h"
#include "model/DisplayEncoding.h"
#include "model/LogEncoding.h"
#include "CudaFrames.h"
#include "HostState.h"
#include "OpenClDevice.h"
#include "Plugin.h"

using namespace emulsa::host;

namespace {

Plugin& plugin() {
  static std::shared_ptr<Bundle> bundle = Bundle::open(EMULSA_BUNDLE_PATH);
  return bundle->plugin("com.ORVAOpenFX.ORVAReelhue");
}

#ifdef EMULSA_AGREEMENT_ON_CUDA
// The CUDA back-end's own launch code, on the CPU stand-in device this test
// and the bundle it loads are linked with.
CudaFrames* device() {
  static std::unique_ptr<CudaFrames> d = [] {
    announceCudaRender(true);
    return openCudaFrames();
  }();
  return d.get();
}
void renderOn(RenderRequest& request, CudaFrames* d) { request.cudaFrames = d; }
#else
OpenClDevice* device() {
  static std::unique_ptr<OpenClDevice> d = [] {
    std::string error;
    return OpenClDevice::open(0, 0, error);
  }();
  return d.get();
}
void renderOn(RenderRequest& request, OpenClDevice* d) { request.openCLDevice = d; }
#endif

// Structured: ramps, a checker and a highlight; random: values spread over
// the working range and beyond it.
RgbaImage makeFrame(int w, int h, bool random, unsigned seed) {
  RgbaImage image;
  image.bounds = {0, 0, w, h};
  image.pixels.resize(size_t(w) * size_t(h) * 4);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> value(-0.05f, 1.1f);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float* p = &image.pixels[(size_t(y) * size_t(w) + size_t(x)) * 4];
      if (random) {
        for (int c = 0; c < 4; ++c) p[c] = value(rng);
      } else {
        p[0] = 0.1f + 0.6f * float(x) / float(std::max(1, w - 1));
        p[1] = 0.2f + 0.5f * float(y) / float(std::max(1, h - 1));
        p[2] = (x / 4 + y / 4) % 2 ? 0.7f : 0.3f;
        p[3] = float((x + y) % 5) / 4.0f;
        if (x == w / 2 && y == h / 2) p[0] = p[1] = p[2] = 0.95f;
      }
    }
  return image;
}

struct Look {
  int negStock, printStock, space;
  double weave;
};

std::unique_ptr<Instance> instanceFor(const Look& look) {
  auto instance = plugin().createInstance(kOfxImageEffectContextFilter);
  instance->setInt("negStock", look.negStock);
  instance->setInt("printStock", look.printStock);
  instance->setInt("colorSpaceTransform", look.space);
  instance->setDouble("grain", 1.0);
  instance->setDouble("halation", 1.0);
  instance->setDouble("color", 1.0);
  instance->setDouble("weave", look.weave);
  return instance;
}

RenderResult render(Instance& instance, const RgbaImage& frame, double time, decltype(device()) on) {
  RenderRequest request;
  request.time = time;
  request.source = frame;
  request.threads = 2;
  if (on) renderOn(request, on);
  return instance.render(request);
}

// Agreement. Both back-ends evaluate the same single-precision expressions
// (the kernels share the CPU's formulas, contract nothing and take the
// weave's source positions as the CPU computes them) except in two places:
// the separable filter sums its taps rows-first with fused multiply-adds (the
// CPU sums columns first, multiplying and adding separately), and the weave
// sums its 7 x 7 taps directly (the CPU resamples columns, then rows) with
// the device's sine. These differ by a few ulps of linear light; where such a
// value sits on an entry boundary of a truncating log-table lookup (65535
// entries per unit of signal) the result moves by one entry. So outputs are
// compared in the working log signal (linear-light outputs brought back
// through their encoding curve): 99.9 % of the samples within 2e-5 and every
// sample within 1e-4. Alpha is copied and must be identical.
constexpr double kMostSamples = 2e-5;
constexpr double kEverySample = 1e-4;
constexpr double kMostFraction = 0.999;

// Display code values are brought back to Densa4 as the display's input
// conversion reads them (per channel, leaving the primaries aside).
double toSignal(int space, double v) {
  if (space == 1) return densa4Encode(float(v));
  if (space == 3) return densa3Encode(float(v));
  if (isDisplayIoSpace(space))
    return densa4Encode(float(inverseHighlightRolloff(displayDecode(v, displayOfIoSpace(space)))));
  return v;
}

// Samples compared, and those beyond kMostSamples, over a whole test: the
// share is a property of the table, not of one 1 x 300 frame.
struct Tally {
  size_t compared = 0, loose = 0;
};

void expectAgreement(const std::vector<float>& cpu, const std::vector<float>& gpu, int space,
                     const std::string& what, Tally& tally) {
  ASSERT_EQ(cpu.size(), gpu.size()) << what;
  size_t bad = 0, loose = 0, compared = 0;
  double worst = 0;
  size_t worstAt = 0;
  for (size_t i = 0; i < cpu.size(); ++i) {
    const double a = cpu[i], b = gpu[i];
    if (i % 4 == 3) {
      if (std::bit_cast<uint32_t>(cpu[i]) != std::bit_cast<uint32_t>(gpu[i])) ++bad;
      continue;
    }
    if (!std::isfinite(a) || !std::isfinite(b)) {
      // Same class of value on both.
      if (std::isnan(a) != std::isnan(b) || std::isinf(a) != std::isinf(b) || (std::isinf(a) && a != b)) ++bad;
      continue;
    }
    ++compared;
    const double d = a == b ? 0.0 : std::fabs(toSignal(space, a) - toSignal(space, b));
    if (!(d <= kEverySample)) ++bad;
    if (!(d <= kMostSamples)) ++loose;
    if (!(d <= worst)) {
      worst = d;
      worstAt = i;
    }
  }
  EXPECT_EQ(bad, 0u) << what << ": worst difference in signal " << worst << " at element " << worstAt << " (pixel "
                     << worstAt / 4 << ", component " << worstAt % 4 << "): " << cpu[worstAt] << " vs "
                     << gpu[worstAt];
  tally.compared += compared;
  tally.loose += loose;
}

class FrameAgreement : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!device()) GTEST_SKIP() << "no GPU device";
  }
  void TearDown() override {
    EXPECT_LE(double(tally_.loose), (1.0 - kMostFraction) * double(tally_.compared))
        << tally_.loose << " of " << tally_.compared << " samples differ by more than " << kMostSamples;
  }
  Tally tally_;

  void compare(const Look& look, int w, int h, bool random, double time) {
    const RgbaImage frame = makeFrame(w, h, random, unsigned(w * 131 + h));
    auto instance = instanceFor(look);
    const RenderResult cpu = render(*instance, frame, time, nullptr);
    const RenderResult gpu = render(*instance, frame, time, device());
    const std::string what = "stock " + std::to_string(look.negStock) + " look " + std::to_string(look.printStock) +
                             " space " + std::to_string(look.space) + " weave " + std::to_string(look.weave) + " " +
                             std::to_string(w) + "x" + std::to_string(h) + (random ? " random" : " structured");
    ASSERT_EQ(cpu.status, kOfxStatOK) << what;
    ASSERT_EQ(gpu.status, kOfxStatOK) << what;
    EXPECT_EQ(gpu.imagesNotReleased, 0) << what;
    expectAgreement(cpu.floats(), gpu.floats(), look.space, what, tally_);
  }
};

TEST_F(FrameAgreement, EveryStockLookAndSpaceAtAwkwardSizes) {
  const struct {
    int w, h;
  } sizes[] = {{1, 1}, {17, 5}, {1, 300}, {300, 1}};
  for (int stock = 0; stock < 3; ++stock)
    for (int print = 0; print < 5; ++print)
      for (int space = 0; space < kIoSpaceCount; ++space) {
        const int pick = (stock * 5 + print) * kIoSpaceCount + space;
        const auto& size = sizes[pick % 4];
        compare({stock, print, space, 0.0}, size.w, size.h, pick % 2 == 0, 3.0 + pick);
        compare({stock, print, space, 1.0}, size.w, size.h, pick % 2 == 1, 5.0 + pick);
      }
}

TEST_F(FrameAgreement, FullSizeFramesWithEveryEffectOn) {
  const Look looks[] = {{0, 0, 0, 1.0}, {1, 3, 3, 0.0}};
  for (const Look& look : looks) compare(look, 1921, 1081, look.weave > 0, 42.0);
}

TEST_F(FrameAgreement, NaNAndInfiniteInputsGiveTheSameClassesOfValues) {
  RgbaImage frame = makeFrame(33, 9, true, 7);
  const float specials[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()};
  for (size_t i = 0; i < frame.pixels.size(); i += 13) frame.pixels[i] = specials[(i / 13) % 3];
  for (int space = 0; space < kIoSpaceCount; ++space) {
    auto instance = instanceFor({0, 1, space, 1.0});
    const RenderResult cpu = render(*instance, frame, 2.0, nullptr);
    const RenderResult gpu = render(*instance, frame, 2.0, device());
    ASSERT_EQ(cpu.status, kOfxStatOK);
    ASSERT_EQ(gpu.status, kOfxStatOK);
    const auto a = cpu.floats(), b = gpu.floats();
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
      ASSERT_EQ(std::isnan(a[i]), std::isnan(b[i])) << "space " << space << " element " << i;
      ASSERT_EQ(std::isinf(a[i]), std::isinf(b[i])) << "space " << space << " element " << i;
    }
  }
}

// Every I/O space's frame comes back through the effect with every intensity
// at 0, on the CPU and on the GPU back-end alike: in the space's own values
// within a relative tolerance, display code values within two 8-bit codes
// (blacks and whites included; the detail stage's truncating decode stands
// between the conversions).
TEST_F(FrameAgreement, EveryIoSpaceRoundTripsOnEveryBackEnd) {
  const struct {
    int space;
    float low, high;  // range of the frame's values
    float relative, absolute;
  } cases[] = {
      {0, 0.12f, 0.9f, 2e-4f, 1e-5f},         {1, 0.01f, 20.0f, 2e-3f, 1e-5f},
      {2, 0.12f, 0.9f, 2e-3f, 1e-5f},         {3, 0.02f, 20.0f, 5e-3f, 1e-5f},
      {4, 0.0f, 1.0f, 0.0f, 2.0f / 255.0f},  {5, 0.0f, 1.0f, 0.0f, 2.0f / 255.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("space " + std::to_string(c.space));
    RgbaImage frame;
    frame.bounds = {0, 0, 256, 3};
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 256; ++x)
        for (int ch = 0; ch < 4; ++ch) {
          // Greys over the range, then colours; 8-bit steps for the display spaces.
          const int step = y == 0 ? x : (x * (y + 1) + 85 * ch) % 256;
          const float t = float(step) / 255.0f;
          const bool linear = c.space == 1 || c.space == 3;
          frame.pixels.push_back(ch == 3 ? 0.5f : linear ? c.low * std::pow(c.high / c.low, t) : c.low + (c.high - c.low) * t);
        }
    auto instance = instanceFor({0, 0, c.space, 0.0});
    for (const char* name : {"grain", "halation", "color"}) instance->setDouble(name, 0.0);
    const RenderResult cpu = render(*instance, frame, 2.0, nullptr);
    const RenderResult gpu = render(*instance, frame, 2.0, device());
    ASSERT_EQ(cpu.status, kOfxStatOK);
    ASSERT_EQ(gpu.status, kOfxStatOK);
    for (const RenderResult* r : {&cpu, &gpu}) {
      const std::vector<float> out = r->floats();
      ASSERT_EQ(out.size(), frame.pixels.size());
      for (size_t i = 0; i < out.size(); ++i)
        ASSERT_NEAR(out[i], frame.pixels[i], c.relative * std::fabs(frame.pixels[i]) + c.absolute)
            << (r == &cpu ? "CPU" : "GPU") << " sample " << i;
    }
    expectAgreement(cpu.floats(), gpu.floats(), c.space, "round trip", tally_);
  }
}

// The two display conversions with nothing between them but the detail
// stage, which leaves a uniform frame as it is: a one-pixel grey frame of
// every dark code and of codes over the rest of the range comes back within
// one 8-bit code on every back-end, black and white included.
TEST_F(FrameAgreement, DisplayConversionsKeepEveryGreyCode) {
  std::vector<int> codes;
  for (int v = 0; v < 256; v += v < 32 ? 1 : 7) codes.push_back(v);
  codes.push_back(255);
  for (int space : {4, 5}) {
    auto instance = instanceFor({0, 0, space, 0.0});
    for (const char* name : {"grain", "halation", "color"}) instance->setDouble(name, 0.0);
    for (int code : codes) {
      RgbaImage frame;
      frame.bounds = {0, 0, 1, 1};
      const float v = float(code) / 255.0f;
      frame.pixels = {v, v, v, 0.25f};
      for (auto on : {decltype(device())(nullptr), device()}) {
        const RenderResult r = render(*instance, frame, 1.0, on);
        ASSERT_EQ(r.status, kOfxStatOK);
        const std::vector<float> out = r.floats();
        ASSERT_EQ(out.size(), 4u);
        for (size_t c = 0; c < 3; ++c)
          EXPECT_NEAR(out[c] * 255.0f, float(code), 1.0f) << (on ? "GPU" : "CPU") << " space " << space << " code " << code;
        EXPECT_EQ(out[3], 0.25f);
      }
    }
  }
}

// A render that enables only Metal, which this plug-in does not implement,
// fails instead of reporting an unwritten output as done.
TEST(BackEndChoice, MetalOnlyRenderIsUnsupported) {
  auto instance = instanceFor({0, 0, 0, 0.0});
  RenderRequest request;
  request.time = 1.0;
  request.source = makeFrame(8, 8, false, 1);
  request.metalEnabled = true;
  EXPECT_EQ(instance->render(request).status, kOfxStatErrUnsupported);
}

}  // namespace
