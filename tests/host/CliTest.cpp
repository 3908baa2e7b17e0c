// The emulsa tool run as a subprocess.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "CliFixture.h"
#include "ImageFiles.h"

namespace fs = std::filesystem;
using namespace emulsa::host;
using namespace emulsa_test;

namespace {

std::string lower(std::string s) {
  // Each char is cast to unsigned char first, because std::tolower is undefined for negative
  // values other than EOF.
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

TEST_F(CliTest, BadInputsGiveOneErrorLineAndNonZeroExit) {
  writeImage(path("in.exr"), sample());
  std::ofstream(path("garbage.png")) << "not a png";
  const std::string b = " --bundle '" + invert + "' ";
  const struct {
    std::string args;
    const char* mentions;
  } cases[] = {
      {"", "no command"},
      {"frobnicate", "unknown command"},
      {"describe /nonexistent/X.ofx.bundle", "bundle not found"},
      {"describe a b", "at most one"},
      {"render" + b + path("in.exr"), "INPUT and OUTPUT"},
      {"render --threads 0" + b + path("in.exr") + " " + path("o.exr"), "thread count"},
      {"render --frames 5-1" + b + path("in.exr") + " " + path("o.exr"), "frame range"},
      {"render --wobble" + b + path("in.exr") + " " + path("o.exr"), "unknown option --wobble"},
      {"render --set" + b + path("in.exr"), "needs name=value"},
      {"render" + b + path("missing.exr") + " " + path("o.exr"), "input not found"},
      {"render" + b + path("in.####.exr") + " " + path("o.####.exr"), "no input frames"},
      {"render --set nope=1" + b + path("in.exr") + " " + path("o.exr"), "amount, channels"},
      {"render --set channels=Blue" + b + path("in.exr") + " " + path("o.exr"), "1 Red"},
      {"render --set amount=abc" + b + path("in.exr") + " " + path("o.exr"), "expected a number"},
      {"render --set invertAlpha=maybe" + b + path("in.exr") + " " + path("o.exr"), "expected true/false"},
      {"render" + b + path("in.exr") + " /nonexistent_dir/o.exr", "cannot write output"},
      {"render" + b + path("in.exr") + " " + path("o.unknownext"), "cannot write output"},
      {"render" + b + path("garbage.png") + " " + path("o.exr"), "cannot read"},
      {"render --bundle " + path("") + " " + path("in.exr") + " " + path("o.exr"), "not an OpenFX bundle"},
  };
  // Every case must fail with a non-zero status, name its cause and print exactly one line on
  // stderr.
  for (const auto& c : cases) {
    const CommandRun r = emulsa(c.args);
    EXPECT_NE(r.exitCode, 0) << c.args;
    EXPECT_NE(r.err.find(c.mentions), std::string::npos) << c.args << "\nstderr: " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.args << "\nstderr: " << r.err;
  }
  // None of the failing renders may have created o.exr.
  EXPECT_FALSE(fs::exists(path("o.exr")));
}

TEST_F(CliTest, HelpAndDescribe) {
  const CommandRun help = emulsa("--help");
  EXPECT_EQ(help.exitCode, 0);
  // Help goes to standard output and exits 0, unlike the error cases.
  EXPECT_NE(help.out.find("emulsa render"), std::string::npos);

  // The plug-in's description is written to standard output. Each expected fragment checks one
  // property the host read from the plug-in.
  const CommandRun d = emulsa("describe '" + invert + "'");
  ASSERT_EQ(d.exitCode, 0) << d.err;
  for (const char* expected : {"plug-in org.emulsa.test.invert 1.2", "label: Test Invert", "grouping: Emulsa Tests",
                               "CUDA render: true", "clip Output: OfxImageComponentRGBA, OfxImageComponentAlpha",
                               "amount (Double)", "hint: How far to invert", "range: 0 .. 1", "increment: 0.1",
                               "option 1: Red", "children: amount, channels", "secret: yes, enabled: yes",
                               "secret: no, enabled: no", "default: \"hello\""})
    EXPECT_NE(d.out.find(expected), std::string::npos) << expected << "\n" << d.out;
}

TEST_F(CliTest, RendersExrAndPngThroughThePlugin) {
  const RgbaImage in = sample();
  writeImage(path("in.exr"), in);
  writeImage(path("in.png"), in);
  const std::string b = " --bundle '" + invert + "' ";
  const struct {
    const char* input;
    const char* output;
    float tolerance;
  } cases[] = {{"in.exr", "out.exr", 1e-6f}, {"in.png", "out.png", 1.5f / 255.f}, {"in.exr", "out.tif", 1e-6f}};
  for (const auto& c : cases) {
    // (note is read-only: refused, see CliUsageTest.)
    const CommandRun r = emulsa("render --threads 2 --set amount=1 --set channels=Red" + b + path(c.input) + " " +
                         path(c.output));
    ASSERT_EQ(r.exitCode, 0) << c.output << ": " << r.err;
    const RgbaImage out = readImage(path(c.output));
    ASSERT_EQ(out.pixels.size(), in.pixels.size()) << c.output;
    for (size_t i = 0; i < in.pixels.size(); ++i) {
      const float expected = i % 4 == 0 ? 1.f - in.pixels[i] : in.pixels[i];
      EXPECT_NEAR(out.pixels[i], expected, c.tolerance) << c.output << " value " << i;
    }
  }
}

TEST_F(CliTest, BooleansTakeTheUsualWords) {
  writeImage(path("in.exr"), sample());
  const std::string b = " --bundle '" + invert + "' ";
  for (const char* word : {"true", "False", "yes", "NO", "on", "off", "1", "0"}) {
    const CommandRun r =
        emulsa("render --set invertAlpha=" + std::string(word) + b + path("in.exr") + " " + path("o.exr"));
    ASSERT_EQ(r.exitCode, 0) << word << ": " << r.err;
    // sample() is opaque: inverted alpha is 0 exactly when the word means true.
    const bool on = std::string("true yes on 1").find(lower(word)) != std::string::npos;
    // Index 3 is the first pixel's alpha.
    EXPECT_EQ(readImage(path("o.exr")).pixels[3], on ? 0.0f : 1.0f) << word;
  }
}

// Plug-ins as the standard C++ support library builds them: they insist on
// standard host properties, and some take only 8- or 16-bit images or
// declare normalised spatial defaults.
TEST_F(CliTest, PluginsWrittenAgainstTheStandardRenderCorrectly) {
  const std::string bundles = HOST_TEST_BUNDLES;
  RgbaImage gradient;
  gradient.bounds = {0, 0, 64, 32};
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x)
      gradient.pixels.insert(gradient.pixels.end(), {float(x) / 255.f, float(y) / 255.f, float(x + y) / 255.f, 1.f});
  writeImage(path("in.png"), gradient);
  writeImage(path("in.exr"), gradient);

  // Describing the byte plug-in shows that the standard-library host properties it insists on are
  // present.
  const CommandRun d = emulsa("describe '" + bundles + "/host_standard_byte.ofx.bundle'");
  EXPECT_EQ(d.exitCode, 0) << d.err;

  struct Case {
    const char* bundle;
    const char* input;
    const char* output;
    float tolerance;
  } cases[] = {{"host_standard_byte", "in.png", "byte.png", 0.5f / 255.f},
               {"host_standard_short", "in.exr", "short.exr", 1e-4f},
               {"host_standard_rect", "in.exr", "rect.exr", 0.f}};
  for (const Case& c : cases) {
    const CommandRun r = emulsa("render --bundle '" + bundles + "/" + c.bundle + ".ofx.bundle' " + path(c.input) + " " +
                                path(c.output));
    ASSERT_EQ(r.exitCode, 0) << c.bundle << ": " << r.err;
    const RgbaImage out = readImage(path(c.output));
    ASSERT_EQ(out.pixels.size(), gradient.pixels.size()) << c.bundle;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 64; ++x)
        for (int ch = 0; ch < 4; ++ch) {
          const size_t i = (size_t(y) * 64 + size_t(x)) * 4 + size_t(ch);
          const float in = gradient.pixels[i];
          float expected = ch == 3 ? 1.f : 1.f - in;
          if (std::string(c.bundle) == "host_standard_rect") {
            // Normalised defaults: corner at a quarter of the frame, half its size.
            const bool inside = x >= 16 && x < 48 && y >= 8 && y < 24;
            expected = inside ? 1.f : in;
          }
          ASSERT_NEAR(out.pixels[i], expected, c.tolerance) << c.bundle << " at " << x << "," << y << " channel " << ch;
        }
  }

  const CommandRun half = emulsa("render --bundle '" + bundles + "/host_standard_half.ofx.bundle' " + path("in.exr") +
                                 " " + path("half.exr"));
  // The half plug-in takes only half-float images. The host must refuse it in one line and write
  // nothing, rather than convert.
  EXPECT_NE(half.exitCode, 0);
  EXPECT_NE(half.err.find("supports only pixel depths OfxBitDepthHalf"), std::string::npos) << half.err;
  EXPECT_EQ(std::count(half.err.begin(), half.err.end(), '\n'), 1) << half.err;
  EXPECT_FALSE(fs::exists(path("half.exr")));
}

TEST_F(CliTest, RendersNumberedSequencesFrameByFrame) {
  for (int f : {1, 2, 3}) writeImage(path("in." + std::string("000") + std::to_string(f) + ".exr"), sample());
  const std::string b = " --bundle '" + invert + "' ";
  // The input uses #### and the output uses %04d; both give four-digit, zero-padded frame numbers.
  const CommandRun all = emulsa("render" + b + path("in.####.exr") + " " + path("out.%04d.exr"));
  ASSERT_EQ(all.exitCode, 0) << all.err;
  for (int f : {1, 2, 3}) EXPECT_TRUE(fs::exists(path("out.000" + std::to_string(f) + ".exr"))) << f;
  size_t progressLines = 0;
  // Counts each "emulsa: frame " line, searching again one character past the last match.
  for (size_t at = all.err.find("emulsa: frame "); at != std::string::npos; at = all.err.find("emulsa: frame ", at + 1))
    ++progressLines;
  EXPECT_EQ(progressLines, 3u) << all.err;
  EXPECT_NE(all.err.find("frame 2 (2/3)"), std::string::npos) << all.err;

  const CommandRun some = emulsa("render --frames 2-3" + b + path("in.####.exr") + " " + path("part.####.exr"));
  ASSERT_EQ(some.exitCode, 0) << some.err;
  EXPECT_FALSE(fs::exists(path("part.0001.exr")));
  EXPECT_TRUE(fs::exists(path("part.0003.exr")));

  // Frame 4 does not exist, so the error must name the missing file.
  const CommandRun missing = emulsa("render --frames 3-4" + b + path("in.####.exr") + " " + path("x.####.exr"));
  EXPECT_NE(missing.exitCode, 0);
  EXPECT_NE(missing.err.find("in.0004.exr"), std::string::npos) << missing.err;
  // A numbered input with a single-file output is refused.
  const CommandRun single = emulsa("render" + b + path("in.####.exr") + " " + path("single.exr"));
  EXPECT_NE(single.exitCode, 0);
  EXPECT_NE(single.err.find("numbered sequence"), std::string::npos) << single.err;
}

}  // namespace
