// End-to-end checks of the encoding routing: with every effect at zero the
// frame makes the whole trip (into the working encoding, to linear light and
// back, out to the timeline's encoding) and must come back as it went in; with
// only the print look on, a mid-grey lands on the table's centre entry.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "Bundle.h"
#include "model/ConversionTables.h"
#include "model/LogEncoding.h"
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

// Display code values: greys 0 to 255 / 255, then two rows of colours.
float everyCode(int x, int y, int c) {
  const int code = y == 0 ? x : y == 1 ? (x + 85 * c) % 256 : (255 - x + 40 * c) % 256;
  return float(code) / 255.0f;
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
    float relativeTolerance, absoluteTolerance;
    int width, height;
  } cases[] = {
      {"Densa4/Prima4", [](int x, int y, int c) { return 0.12f + 0.008f * float(x + 3 * y + 5 * c); }, 2e-4f, 1e-5f, 12, 8},
      {"Densa3/Prima3", [](int x, int y, int c) { return 0.12f + 0.008f * float(x + 3 * y + 5 * c); }, 2e-3f, 1e-5f, 12, 8},
      {"Linear/Prima4", [](int x, int y, int c) { return 0.01f * std::pow(1.25f, float(x + 2 * y + c)); }, 2e-3f, 1e-5f,
       12, 8},
      {"Linear/Prima3", [](int x, int y, int c) { return 0.02f * std::pow(1.25f, float(x + 2 * y + c)); }, 5e-3f, 1e-5f,
       12, 8},
      // Every 8-bit code, black and white included. The conversions alone
      // keep one code (LogEncodingTest); the detail stage's truncating
      // decode between them moves a value by up to one Densa4 entry, which
      // next to black is 1.5 codes of BT.1886's pure power.
      {"Rec.709 (display)", everyCode, 0.0f, 2.0f / 255.0f, 256, 3},
      {"sRGB (display)", everyCode, 0.0f, 2.0f / 255.0f, 256, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.space);
    const RgbaImage source = frameOf(c.width, c.height, c.value);
    auto instance = instanceWith(c.space, 0.0);
    const std::vector<float> out = render(*instance, source);
    ASSERT_EQ(out.size(), source.pixels.size());
    for (size_t i = 0; i < out.size(); ++i) {
      const float want = source.pixels[i];
      ASSERT_NEAR(out[i], want, c.relativeTolerance * std::fabs(want) + c.absoluteTolerance) << "sample " << i;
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

// The default look on a display-referred timeline puts a photo's mid-grey
// where the same look puts scene mid-grey in Densa4/Prima4, seen through the
// neutral view of that display; and a faint look leaves the frame within two
// codes of itself.
TEST(PluginRoundTrip, DisplaySpacesShowTheLookAsTheNeutralViewShowsIt) {
  const struct {
    const char* space;
    Display display;
    float midGrey;  // display code of display-linear 0.18
    float darkTolerance;  // channels below code 16
  } cases[] = {
      // BT.1886's pure power has an infinite slope at black: the faint look
      // lifts black by 0.001 of the print's black (about 2e-5 of Densa4
      // signal), 2.1 codes there; and in a saturated colour a channel next
      // to black also takes the other channels' faint change through the
      // primaries' matrix (measured: 4.0 codes at most below code 16, 0.51
      // above).
      {"Rec.709 (display)", Display::Rec709, 0.489536f, 4.5f / 255.0f},
      // sRGB's linear toe keeps all of it small (measured: 0.33 codes).
      {"sRGB (display)", Display::sRGB, 0.461356f, 2.0f / 255.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.space);
    static float grey;
    grey = c.midGrey;
    const RgbaImage photo = frameOf(6, 4, [](int, int, int) { return grey; });
    grey = densa4Encode(0.18f);
    const RgbaImage scene = frameOf(6, 4, [](int, int, int) { return grey; });
    const std::vector<float> display = render(*instanceWith(c.space, 1.0), photo);
    const std::vector<float> log = render(*instanceWith("Densa4/Prima4", 1.0), scene);
    ASSERT_EQ(display.size(), log.size());
    const CSConversion& view = *ioConversionsFor(ioSpaceOfDisplay(c.display))->lookOutput;
    for (size_t p = 0; p < log.size(); p += 4) {
      float viewed[3] = {log[p], log[p + 1], log[p + 2]};
      densa4ToDisplay(view, viewed);
      for (size_t ch = 0; ch < 3; ++ch) EXPECT_NEAR(display[p + ch], viewed[ch], 2.0f / 255.0f) << "pixel " << p / 4;
      EXPECT_GT(std::fabs(display[p] - c.midGrey), 1.0f / 255.0f);  // the look is there
    }

    const RgbaImage codes = frameOf(256, 3, everyCode);
    const std::vector<float> faint = render(*instanceWith(c.space, 0.001), codes);
    ASSERT_EQ(faint.size(), codes.pixels.size());
    for (size_t i = 0; i < faint.size(); ++i) {
      const bool dark = codes.pixels[i] < 16.0f / 255.0f;
      ASSERT_NEAR(faint[i], codes.pixels[i], dark ? c.darkTolerance : 2.0f / 255.0f) << "sample " << i;
    }
  }
}

}  // namespace
