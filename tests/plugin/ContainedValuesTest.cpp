// Bad pixels and bad parameter values stay contained: a non-finite source
// pixel enters the pipeline as an ordinary value, intensities outside their range
// act as the nearest value in range, and a frame whose working buffers would
// exceed the memory budget is refused before anything is allocated.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Bundle.h"
#include "Instance.h"
#include "Plugin.h"

using namespace emulsa::host;

namespace {

Plugin& plugin() {
  static std::shared_ptr<Bundle> bundle = Bundle::open(EMULSA_BUNDLE_PATH);
  return bundle->plugin("com.ORVAOpenFX.ORVAReelhue");
}

RgbaImage greyFrame(int width, int height, float grey = 0.45f) {
  RgbaImage image;
  image.bounds = {0, 0, width, height};
  image.pixels.assign(size_t(width) * size_t(height) * 4, grey);
  for (size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 1.0f;
  return image;
}

RenderResult render(Instance& instance, const RgbaImage& source, unsigned threads = 2) {
  RenderRequest request;
  request.time = 5.0;
  request.source = source;
  request.threads = threads;
  return instance.render(request);
}

void expectNoLeaks(const RenderResult& r) {
  EXPECT_EQ(r.imagesNotReleased, 0);
  EXPECT_EQ(r.imageMemoryNotFreed, 0);
  EXPECT_EQ(r.memoryNotFreed, 0);
}

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, hadOld_ = true;
    setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (hadOld_)
      setenv(name_.c_str(), old_.c_str(), 1);
    else
      unsetenv(name_.c_str());
  }

 private:
  std::string name_, old_;
  bool hadOld_ = false;
};

// A single NaN or infinite pixel in a grey frame, with every effect on,
// renders exactly as the same frame with an ordinary value there: 0 for NaN
// and -Inf, the largest value the I/O encoding distinguishes for +Inf. So the
// output stays finite and the bad pixel reaches no further than any other.
TEST(ContainedPixels, NonFinitePixelRendersAsItsFiniteStandIn) {
  constexpr int kWidth = 96, kHeight = 64, kX = 40, kY = 30;
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    const char* space;
    float largest;
  } spaces[] = {{"Densa4/Prima4", 68811.0f / 65535.0f}, {"Linear/Prima4", 469.0f},
                {"Densa3/Prima3", 68811.0f / 65535.0f}, {"Linear/Prima3", 469.0f}};
  for (const auto& s : spaces) {
    const struct {
      const char* what;
      float value, standIn;
    } cases[] = {{"NaN", std::numeric_limits<float>::quiet_NaN(), 0.0f}, {"+Inf", inf, s.largest}, {"-Inf", -inf, 0.0f}};
    auto instance = plugin().createInstance();
    instance->setChoice("colorSpaceTransform", s.space);
    instance->setDouble("weave", 1.0);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " in " + s.space);
      RgbaImage dirty = greyFrame(kWidth, kHeight);
      RgbaImage standIn = dirty;
      for (int ch = 0; ch < 3; ++ch) {
        const size_t i = (size_t(kY) * kWidth + kX) * 4 + size_t(ch);
        dirty.pixels[i] = c.value;
        standIn.pixels[i] = c.standIn;
      }
      const RenderResult r = render(*instance, dirty);
      const RenderResult expected = render(*instance, standIn);
      ASSERT_EQ(r.status, kOfxStatOK);
      ASSERT_EQ(expected.status, kOfxStatOK);
      expectNoLeaks(r);
      EXPECT_EQ(r.bytes, expected.bytes);
      const std::vector<float> out = r.floats();
      for (size_t i = 0; i < out.size(); ++i) ASSERT_TRUE(std::isfinite(out[i])) << "pixel " << i / 4;
    }
  }
}

// Values outside [0, 1] render exactly as the nearest end of the range.
TEST(ContainedParameters, IntensitiesOutsideTheirRangeActAsTheNearestEnd) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* name;
    double value, clamped;
  } cases[] = {
      {"color", 1e39, 1.0},   {"color", 1e30, 1.0},     {"color", -3.0, 0.0},   {"halation", 5.0, 1.0},
      {"halation", -inf, 0.0}, {"grain", -1.0, 0.0},    {"grain", inf, 1.0},    {"weave", 7.5, 1.0},
      {"weave", -0.25, 0.0},   {"color", std::numeric_limits<double>::quiet_NaN(), 0.0},
  };
  RgbaImage source = greyFrame(33, 21);
  for (size_t i = 0; i < source.pixels.size(); i += 4) source.pixels[i] = float(i % 97) / 96.0f;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " = " + std::to_string(c.value));
    auto wild = plugin().createInstance();
    wild->setDouble(c.name, c.value);
    auto tame = plugin().createInstance();
    tame->setDouble(c.name, c.clamped);
    const RenderResult a = render(*wild, source);
    const RenderResult b = render(*tame, source);
    ASSERT_EQ(a.status, kOfxStatOK);
    ASSERT_EQ(b.status, kOfxStatOK);
    EXPECT_EQ(a.bytes, b.bytes);
    for (float v : a.floats()) ASSERT_TRUE(std::isfinite(v));
  }
}

TEST(MemoryBudget, FrameAboveTheBudgetFailsWithErrMemoryAndLeaksNothing) {
  const RgbaImage source = greyFrame(200, 100);
  auto instance = plugin().createInstance();
  {
    ScopedEnv budget("EMULSA_MEMORY_BUDGET", "512K");
    const RenderResult r = render(*instance, source);
    EXPECT_EQ(r.status, kOfxStatErrMemory);
    expectNoLeaks(r);
  }
  const RenderResult r = render(*instance, source);
  EXPECT_EQ(r.status, kOfxStatOK) << "the default budget holds a small frame";
}

// The working buffers carry margins only at the sides of each row: a thin,
// wide frame (whose filter kernels grow with its width) needs about as much
// memory as its pixels, not a square of margins.
TEST(MemoryBudget, ThinWideFramesFitABudgetSizedByTheirPixels) {
  const struct {
    int width, height;
    const char* budget;
  } cases[] = {{20000, 1, "4M"}, {12000, 3, "8M"}, {1, 5000, "1M"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    ScopedEnv budget("EMULSA_MEMORY_BUDGET", c.budget);
    auto instance = plugin().createInstance();
    instance->setDouble("weave", 1.0);
    const RenderResult r = render(*instance, greyFrame(c.width, c.height));
    ASSERT_EQ(r.status, kOfxStatOK);
    expectNoLeaks(r);
    for (float v : r.floats()) ASSERT_TRUE(std::isfinite(v));
  }
}

// Every spelling of a size takes effect: each of these is about 512 KiB, too
// little for the frame's working buffers.
TEST(MemoryBudget, BudgetsAreReadInEverySpellingOfASize) {
  const RgbaImage source = greyFrame(200, 100);
  for (const char* text : {"512K", "512KiB", "512kb", "0.5M", " 512K ", "5.12e5", "524288B"}) {
    ScopedEnv budget("EMULSA_MEMORY_BUDGET", text);
    auto instance = plugin().createInstance();
    EXPECT_EQ(render(*instance, source).status, kOfxStatErrMemory) << "'" << text << "'";
  }
}

TEST(MemoryBudget, UnreadableBudgetsFallBackToTheDefault) {
  for (const char* text : {"", "lots", "-5", "12Q", "3GBs", "inf", "M"}) {
    ScopedEnv budget("EMULSA_MEMORY_BUDGET", text);
    auto instance = plugin().createInstance();
    EXPECT_EQ(render(*instance, greyFrame(64, 32)).status, kOfxStatOK) << "'" << text << "'";
  }
}

}  // namespace
