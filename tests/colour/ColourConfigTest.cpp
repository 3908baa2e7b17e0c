// The generated OpenColorIO config: timeline encodings round-trip through
// scene-linear, white stays white across the gamuts, and the neutral view
// puts black and mid-grey where a display expects them and rolls highlights off.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "ColourSpaces.h"
#include "model/LogEncoding.h"
#include "NeutralView.h"

using namespace emulsa::host;

namespace {

const ColourSpaces& config() {
  static ColourSpaces spaces(EMULSA_OCIO_CONFIG);
  return spaces;
}

std::vector<float> greys(std::initializer_list<float> values) {
  std::vector<float> rgba;
  for (float v : values) rgba.insert(rgba.end(), {v, v, v, 1.0f});
  return rgba;
}

TEST(ColourConfig, EveryTimelineEncodingRoundTripsThroughSceneLinear) {
  struct Case {
    const char* space;
    float low, high;  // range of the samples
    float tolerance;  // absolute, in the encoding's own values
  } cases[] = {
      // Signal steps of the log tables are 1/65535.
      {"Densa4/Prima4", 0.0f, 1.04f, 2.0f / 65535.0f},
      {"Densa3/Prima3", 0.0f, 1.04f, 2.0f / 65535.0f},
      {"Linear/Prima3", -0.01f, 50.0f, 1e-4f},
      {"Linear/Rec.709", 0.0f, 50.0f, 1e-4f},
      {"sRGB", 0.0f, 1.0f, 1e-5f},
      // A pure 2.4 power has no linear toe: near black, single-precision
      // rounding of the other channels through the matrices is magnified,
      // still far below an 8-bit step.
      {"Rec.709", 0.0f, 1.0f, 5e-4f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.space);
    std::vector<float> rgba;
    const int n = 400;
    for (int i = 0; i < n; ++i) {
      const float t = float(i) / float(n - 1);
      // Colours as well as greys: each channel its own value.
      rgba.insert(rgba.end(), {c.low + (c.high - c.low) * t, c.low + (c.high - c.low) * (1 - t),
                               c.low + (c.high - c.low) * std::fabs(0.5f - t) * 2.0f, 0.25f});
    }
    std::vector<float> trip = rgba;
    config().convert(trip, c.space, "Linear/Prima4");
    EXPECT_NE(trip, rgba);
    config().convert(trip, "Linear/Prima4", c.space);
    for (size_t i = 0; i < rgba.size(); ++i)
      ASSERT_NEAR(trip[i], rgba[i], c.tolerance + 1e-5f * std::fabs(rgba[i])) << "sample " << i;
  }
}

TEST(ColourConfig, MidGreyIsTheSameLightInEverySpace) {
  // The plug-in's encodings of linear 0.18; white D65 is shared by all
  // primaries, so a grey stays the same grey.
  const struct {
    const char* space;
    float value;
  } cases[] = {{"Densa4/Prima4", densa4Encode(0.18f)}, {"Densa3/Prima3", densa3Encode(0.18f)},
               {"Linear/Prima3", 0.18f},               {"Linear/Rec.709", 0.18f},
               {"sRGB", 0.461356f},                    {"Rec.709", 0.489536f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.space);
    std::vector<float> rgba = greys({c.value});
    config().convert(rgba, c.space, "Linear/Prima4");
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(rgba[size_t(ch)], 0.18f, 2e-4f);
    EXPECT_EQ(rgba[3], 1.0f);
  }
}

TEST(ColourConfig, NeutralViewMapsBlackMidGreyAndHighlights) {
  const struct {
    const char* view;
    float midGrey;  // display code value of display-linear 0.18
  } cases[] = {{"Neutral sRGB display", 0.461356f}, {"Neutral Rec.709 display", 0.489536f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.view);
    std::vector<float> rgba = greys({0.0f, 0.18f, 1.0f, 2.0f, 4.0f, 1000.0f});
    config().convert(rgba, "Linear/Prima4", c.view);
    EXPECT_NEAR(rgba[0], 0.0f, 0.5f / 255.0f);  // black
    EXPECT_NEAR(rgba[4], c.midGrey, 0.006f);   // mid-grey
    // Highlights climb smoothly towards display white, never past it.
    for (size_t i = 8; i < 20; i += 4) EXPECT_GT(rgba[i], rgba[i - 4] + 0.01f) << "step " << i / 4;
    EXPECT_LT(rgba[8], 0.95f);   // diffuse white keeps headroom above it
    EXPECT_GT(rgba[20], 0.99f);  // far above white is white
    EXPECT_LE(rgba[20], 1.0f);
  }
}

TEST(ColourConfig, NeutralViewBringsTheWideGamutIntoTheDisplay) {
  // Saturated Prima4 red and green lie far outside Rec.709: the view
  // desaturates them into the display's range and keeps their dominant
  // channel. (Prima4 blue has negative luminance and goes to black.)
  std::vector<float> rgba = {0.5f, 0.02f, 0.02f, 1, 0.02f, 0.5f, 0.02f, 1};
  config().convert(rgba, "Linear/Prima4", "Neutral sRGB display");
  for (int p = 0; p < 2; ++p) {
    const float* px = &rgba[size_t(p) * 4];
    for (int c = 0; c < 3; ++c) {
      EXPECT_GE(px[c], 0.0f);
      EXPECT_LE(px[c], 1.0f);
    }
    EXPECT_EQ(std::max_element(px, px + 3) - px, p);
  }
}

TEST(ColourConfig, ViewModelPieces) {
  using namespace emulsa::ocio;
  EXPECT_DOUBLE_EQ(highlightRolloff(0.18), 0.18);
  EXPECT_NEAR(highlightRolloff(0.5 + 1e-6), 0.5 + 1e-6, 1e-9);  // slope 1 across the knee
  EXPECT_LT(highlightRolloff(10.0), 1.0);
  const Rgb mapped = intoGamut({1.2, -0.1, 0.3});
  EXPECT_NEAR(std::min({mapped[0], mapped[1], mapped[2]}), 0.0, 1e-12);
  const double luma = 0.2126 * 1.2 + 0.7152 * -0.1 + 0.0722 * 0.3;
  EXPECT_NEAR(0.2126 * mapped[0] + 0.7152 * mapped[1] + 0.0722 * mapped[2], luma, 1e-12);
}

TEST(ColourConfig, UnknownNamesAndBrokenConfigsAreOneLineErrors) {
  EXPECT_THROW(config().require("Nonesuch", "input space"), std::exception);
  EXPECT_EQ(config().find("scene_linear"), "Linear/Prima4");
  EXPECT_THROW(ColourSpaces("/nonexistent/config.ocio"), std::exception);
}

}  // namespace

namespace {

TEST(ColourConfig, ConfigIsFoundInOrderOfPrecedence) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / "emulsa_config_search";
  fs::remove_all(dir);
  fs::create_directories(dir / "Look.ofx.bundle");
  fs::create_directories(dir / "Look.ocio");
  std::ofstream(dir / "Look.ocio" / "config.ocio") << "ocio_profile_version: 2\n";
  const std::string bundle = (dir / "Look.ofx.bundle").string();
  const std::string beside = (dir / "Look.ocio" / "config.ocio").string();

  const char* saved = std::getenv("OCIO");
  const std::string savedValue = saved ? saved : "";
  unsetenv("OCIO");
  EXPECT_EQ(findColourConfig("", bundle), beside);
  EXPECT_EQ(findColourConfig("", bundle + "/"), beside);
  EXPECT_EQ(findColourConfig("/given.ocio", bundle), "/given.ocio");
  setenv("OCIO", "/from/env.ocio", 1);
  EXPECT_EQ(findColourConfig("", bundle), "/from/env.ocio");
  EXPECT_EQ(findColourConfig("/given.ocio", bundle), "/given.ocio");
  unsetenv("OCIO");
  // Without one beside the bundle: the config built with emulsa.
  EXPECT_EQ(findColourConfig("", (dir / "Other.ofx.bundle").string()), EMULSA_OCIO_CONFIG);
  if (saved) setenv("OCIO", savedValue.c_str(), 1);
  fs::remove_all(dir);
}

}  // namespace

namespace {

// The interchange roles join the config to others: ACES2065-1 is where an
// ACES config (Bradford from D65) puts Rec.709 light, CIE-XYZ-D65 the display
// reference, and the neutral views are taken back exactly as the plug-in's
// display-referred I/O spaces take display values.
TEST(ColourConfig, InterchangeSpacesAndViewsTakenBack) {
  EXPECT_EQ(config().interchange(false), "ACES2065-1");
  EXPECT_EQ(config().interchange(true), "CIE-XYZ-D65");
  // Linear Rec.709 primaries in ACES2065-1, as the ACES configs' matrix has them.
  std::vector<float> primaries = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1};
  config().convert(primaries, "Linear/Rec.709", "ACES2065-1");
  const float aces[3][3] = {{0.439632982f, 0.382988698f, 0.177378320f},
                            {0.089776443f, 0.813439429f, 0.096784128f},
                            {0.017541170f, 0.111546553f, 0.870912276f}};
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column)
      EXPECT_NEAR(primaries[size_t(4 * column + row)], aces[row][column], 2e-5f) << row << " " << column;
  // D65 white in XYZ.
  std::vector<float> white = {1, 1, 1, 1};
  config().convert(white, "Linear/Rec.709", "CIE-XYZ-D65");
  EXPECT_NEAR(white[0], 0.3127f / 0.3290f, 1e-4f);
  EXPECT_NEAR(white[1], 1.0f, 1e-4f);
  EXPECT_NEAR(white[2], (1.0f - 0.3127f - 0.3290f) / 0.3290f, 1e-4f);
  // The chromaticities of Rec.709 name Linear/Rec.709, those of nothing in
  // the config nothing.
  const std::array<float, 8> rec709 = {0.64f, 0.33f, 0.30f, 0.60f, 0.15f, 0.06f, 0.3127f, 0.3290f};
  EXPECT_EQ(config().spaceOfChromaticities(rec709), "Linear/Rec.709");
  const std::array<float, 8> odd = {0.60f, 0.35f, 0.31f, 0.58f, 0.15f, 0.06f, 0.3127f, 0.3290f};
  EXPECT_EQ(config().spaceOfChromaticities(odd), "");
  // Display codes through the view taken back and the view again: the same
  // codes (within what the view's 65-point lattice interpolates).
  std::vector<float> codes;
  for (int i = 0; i <= 50; ++i) {
    const float t = float(i) / 50.0f;
    codes.insert(codes.end(), {t, t, t, 1.0f});
  }
  std::vector<float> trip = codes;
  config().convert(trip, "Neutral sRGB display", "Densa4/Prima4");
  config().convert(trip, "Densa4/Prima4", "Neutral sRGB display");
  for (size_t i = 0; i < codes.size(); ++i) EXPECT_NEAR(trip[i], codes[i], 1.0f / 255.0f) << i;
}

}  // namespace
