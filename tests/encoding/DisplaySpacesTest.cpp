// The display-referred I/O spaces' conversions: into the Densa4 working
// encoding and straight back out (the planar conversion's and the print
// look's formulas, kernel/DisplayConversion.h, with the process's tables)
// return every 8-bit code within one code; white, mid-grey and black land
// where the neutral view puts them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "model/ConversionTables.h"
#include "model/DisplayEncoding.h"
#include "model/LogEncoding.h"

namespace {

struct DisplayCase {
  const char* name;
  int space;
  Display display;
};
const DisplayCase kDisplays[] = {{"Rec.709 (display)", 4, Display::Rec709}, {"sRGB (display)", 5, Display::sRGB}};

TEST(DisplaySpaces, EveryCodeAndColourComesBackWithinOneCode) {
  for (const DisplayCase& d : kDisplays) {
    SCOPED_TRACE(d.name);
    const IoConversions& io = *ioConversionsFor(d.space);
    double worst = 0.0;
    // Every grey, and colours on a 16-code lattice of the cube.
    std::vector<std::array<int, 3>> codes;
    for (int v = 0; v < 256; ++v) codes.push_back({v, v, v});
    for (int r = 0; r < 256; r += 15)
      for (int g = 0; g < 256; g += 15)
        for (int b = 0; b < 256; b += 15) codes.push_back({r, g, b});
    for (const auto& code : codes) {
      float rgb[3] = {float(code[0]) / 255.0f, float(code[1]) / 255.0f, float(code[2]) / 255.0f};
      displayToDensa4(*io.intoPlanes, rgb);
      densa4ToDisplay(*io.lookOutput, rgb);
      for (int c = 0; c < 3; ++c) {
        const double error = std::fabs(double(rgb[c]) * 255.0 - double(code[size_t(c)]));
        worst = std::max(worst, error);
        ASSERT_LE(error, 1.0) << code[0] << " " << code[1] << " " << code[2] << " channel " << c;
      }
    }
    RecordProperty(std::string("worst code error ") + d.name, std::to_string(worst));
  }
}

TEST(DisplaySpaces, WhiteMidGreyAndBlackMeanWhatTheViewShows) {
  for (const DisplayCase& d : kDisplays) {
    SCOPED_TRACE(d.name);
    const IoConversions& io = *ioConversionsFor(d.space);
    const float midGrey = float(displayEncode(0.18, d.display));
    const struct {
      float code;
      double sceneLinear;
      double tolerance;
    } cases[] = {{0.0f, 0.0, 1e-6}, {midGrey, 0.18, 2e-4}, {1.0f, displaySceneWhite(), 2e-2}};
    for (const auto& c : cases) {
      float rgb[3] = {c.code, c.code, c.code};
      displayToDensa4(*io.intoPlanes, rgb);
      for (float v : rgb) EXPECT_NEAR(densa4Decode(v), c.sceneLinear, c.tolerance) << "code " << c.code;
    }
    // Display white is the scene value the view shows as white (within half
    // a 10-bit code); the roll-off starts at the knee.
    EXPECT_GT(displayEncode(highlightRolloff(displaySceneWhite()), d.display), 1.0 - 0.5 / 1023.0);
    EXPECT_NEAR(inverseHighlightRolloff(highlightRolloff(1.7)), 1.7, 0.01);
    EXPECT_DOUBLE_EQ(inverseHighlightRolloff(0.4), 0.4);
  }
  EXPECT_GT(displaySceneWhite(), 3.0);
}

TEST(DisplaySpaces, OutOfGamutColoursAreMappedTowardsLuminanceOnTheWayOut) {
  // Saturated Prima4 green lies outside Rec.709: it comes out inside the
  // display's range, with green still dominant.
  for (const DisplayCase& d : kDisplays) {
    SCOPED_TRACE(d.name);
    float rgb[3] = {densa4Encode(0.02f), densa4Encode(0.5f), densa4Encode(0.02f)};
    densa4ToDisplay(*ioConversionsFor(d.space)->lookOutput, rgb);
    for (float v : rgb) {
      EXPECT_GE(v, 0.0f);
      EXPECT_LE(v, 1.0f);
    }
    EXPECT_GT(rgb[1], rgb[0]);
    EXPECT_GT(rgb[1], rgb[2]);
  }
}

TEST(DisplaySpaces, TablesAreBuiltOnceAndSharedAcrossThreads) {
  std::vector<const ConversionTables*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = &conversionTables(); });
  for (std::thread& t : threads) t.join();
  for (const ConversionTables* t : seen) EXPECT_EQ(t, &conversionTables());
  // The four original spaces keep their records' tables bit for bit.
  std::vector<float> decode(kLogTableSize), encode(kLinTableSize);
  makeLogEnDecoder(decode.data(), encode.data());
  EXPECT_EQ(conversionTables().decode, decode);
  EXPECT_EQ(conversionTables().encode, encode);
  EXPECT_EQ(ioConversionsFor(1)->intoDensa4->lut, encode);
  EXPECT_TRUE(ioConversionsFor(1)->intoDensa4->isLinRange);
  EXPECT_EQ(ioConversionsFor(1)->lookOutput->lut, decode);
  EXPECT_TRUE(ioConversionsFor(0)->intoDensa4->bypass);
  EXPECT_EQ(ioConversionsFor(3)->lookOutput->lut, conversionTables().d3ToLin.lut);
  EXPECT_TRUE(ioConversionsFor(2)->generation3Looks);
  EXPECT_FALSE(ioConversionsFor(4)->generation3Looks);
  EXPECT_EQ(ioConversionsFor(6), nullptr);
  EXPECT_EQ(ioConversionsFor(-1), nullptr);
}

}  // namespace
