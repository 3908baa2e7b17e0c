// End-to-end checks of the encoding routing: with every effect at zero the
// frame makes the whole trip (into the working encoding, to linear light and
// back, out to the timeline's encoding) and must come back as it went in; with
// only the print look on, a mid-grey lands on the table's centre entry.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "Bundle.h"
#include "Instance.h"
#include "Plugin.h"

using namespace emulsa::host;

namespace {

Plugin& plugin() {
  static std::shared_ptr<Bundle> bundle = Bundle::open(EMULSA_BUNDLE_PATH);
  return bundle->plugin("com.ORVAOpenFX.ORVAReelhue");
}

RgbaImage frameOf(int width, int height, float (*value)(int x, int y, int c)) {
  RgbaImage image;
  image.bounds = {0, 0, width, height};
  image.pixels.resize(size_t(width) * size_t(height) * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 4; ++c)
        image.pixels[(size_t(y) * size_t(width) + size_t(x)) * 4 + size_t(c)] = c == 3 ? 0.5f : value(x, y, c);
  return image;
}

std::unique_ptr<Instance> instanceWith(const char* space, double color) {
  auto instance = plugin().createInstance();
  instance->setChoice("colorSpaceTransform", space);
  instance->setDouble("grain", 0.0);
  instance->setDouble("halation", 0.0);
  instance->setDouble("weave", 0.0);
  instance->setDouble("color", color);
  return instance;
}

std::vector<float> render(Instance& instance, const RgbaImage& source) {
  RenderRequest request;
  request.time = 4.0;
  request.source = source;
  request.threads = 2;  // and not passed through: the whole chain runs
  const RenderResult result = instance.render(request);
  EXPECT_EQ(result.status, kOfxStatOK);
  return result.floats();
}

TEST(PluginRoundTrip, EveryIoSpaceReturnsTheInputWhenAllEffectsAreZero) {
  struct Case {
    const char* space;
    float (*value)(int, int, int);
    float relativeTolerance;
  } cases[] = {
      {"Densa4/Prima4", [](int x, int y, int c) { return 0.12f + 0.008f * float(x + 3 * y + 5 * c); }, 2e-4f},
      {"Densa3/Prima3", [](int x, int y, int c) { return 0.12f + 0.008f * float(x + 3 * y + 5 * c); }, 2e-3f},
      {"Linear/Prima4", [](int x, int y, int c) { return 0.01f * std::pow(1.25f, float(x + 2 * y + c)); }, 2e-3f},
      {"Linear/Prima3", [](int x, int y, int c) { return 0.02f * std::pow(1.25f, float(x + 2 * y + c)); }, 5e-3f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.space);
    const RgbaImage source = frameOf(12, 8, c.value);
    auto instance = instanceWith(c.space, 0.0);
    const std::vector<float> out = render(*instance, source);
    ASSERT_EQ(out.size(), source.pixels.size());
    for (size_t i = 0; i < out.size(); ++i) {
      const float want = source.pixels[i];
      ASSERT_NEAR(out[i], want, c.relativeTolerance * std::fabs(want) + 1e-5f) << "sample " << i;
    }
  }
}

TEST(PluginRoundTrip, MidGreyThroughThePrintLookReadsTheCentreEntry) {
  struct Case {
    const char* space;
    const char* look;
    float grey;  // the input, in the timeline's encoding
    float r, g, b;
  } cases[] = {
      {"Densa4/Prima4", "Premiere", 0.5f, 0.54313f, 0.532082f, 0.49723f},
      {"Densa4/Prima4", "BleachBypass", 0.5f, 0.537392f, 0.530861f, 0.507195f},
      {"Densa3/Prima3", "Premiere", 0.5f, 0.526452f, 0.513741f, 0.504036f},
      {"Densa3/Prima3", "Reversal", 0.5f, 0.526146f, 0.524178f, 0.520745f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.space) + " " + c.look);
    static float grey;
    grey = c.grey;
    const RgbaImage source = frameOf(6, 4, [](int, int, int) { return grey; });
    auto instance = instanceWith(c.space, 1.0);
    instance->setChoice("printStock", c.look);
    const std::vector<float> out = render(*instance, source);
    ASSERT_EQ(out.size(), source.pixels.size());
    for (size_t p = 0; p < out.size(); p += 4) {
      EXPECT_NEAR(out[p], c.r, 2e-3f);
      EXPECT_NEAR(out[p + 1], c.g, 2e-3f);
      EXPECT_NEAR(out[p + 2], c.b, 2e-3f);
      EXPECT_EQ(out[p + 3], 0.5f);
    }
  }
}

}  // namespace
