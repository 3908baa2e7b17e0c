// Colour-managed files through the command-line host and the real bundle:
// display-referred files come back as they went in, metadata says what was
// written, RGB stays RGB, alpha does not change colour, and another config
// given on the command line is the one used.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "CliFixture.h"
#include "ImageFiles.h"

using namespace emulsa::host;
using namespace emulsa_test;
namespace OIIO = OpenImageIO_v2_4;

namespace {

struct FileContents {
  int channels = 0;
  std::string colourSpace;
  std::vector<float> pixels;  // as stored, top row first
  bool unassociated = false;
};

FileContents rawFile(const std::string& path) {
  OIIO::ImageSpec hints;
  hints.attribute("oiio:UnassociatedAlpha", 1);
  auto in = OIIO::ImageInput::open(path, &hints);
  EXPECT_TRUE(in) << path;
  FileContents f;
  if (!in) return f;
  const OIIO::ImageSpec& spec = in->spec();
  f.channels = spec.nchannels;
  f.colourSpace = spec.get_string_attribute("colorInteropID", spec.get_string_attribute("oiio:ColorSpace"));
  const std::string description = spec.get_string_attribute("ImageDescription");
  if (description.rfind("colour space: ", 0) == 0) f.colourSpace = description.substr(14);
  f.unassociated = spec.get_int_attribute("oiio:UnassociatedAlpha") != 0;
  f.pixels.resize(size_t(spec.width) * size_t(spec.height) * size_t(spec.nchannels));
  in->read_image(0, 0, 0, spec.nchannels, OIIO::TypeDesc::FLOAT, f.pixels.data());
  return f;
}

void writeRaw(const std::string& path, int w, int h, int channels, OIIO::TypeDesc type,
              const std::vector<float>& pixels, bool straight) {
  auto out = OIIO::ImageOutput::create(path);
  ASSERT_TRUE(out);
  OIIO::ImageSpec spec(w, h, channels, type);
  if (straight) spec.attribute("oiio:UnassociatedAlpha", 1);
  ASSERT_TRUE(out->open(path, spec));
  ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, pixels.data()));
  out->close();
}

struct ColourCli : CliTest {
  std::string emulsaBundle = " --bundle '" EMULSA_BUNDLE_PATH "' ";
  std::string allEffectsOff = " --set grain=0 --set halation=0 --set weave=0 --set color=0 ";
};

TEST_F(ColourCli, DisplayReferredPngComesBackAsItWentInWithEveryEffectOff) {
  // An 8-bit RGB photo-like gradient, display-referred sRGB.
  const int w = 16, h = 12;
  std::vector<float> px;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      px.insert(px.end(), {float(x * 16) / 255.0f, float(y * 20 + 10) / 255.0f, float((x + y) * 9) / 255.0f});
  writeRaw(path("photo.png"), w, h, 3, OIIO::TypeDesc::UINT8, px, false);
  for (const char* space : {"Densa4/Prima4", "Linear/Prima4", "Densa3/Prima3", "Linear/Prima3", "Rec.709 (display)",
                            "sRGB (display)"}) {
    SCOPED_TRACE(space);
    const CommandRun r = emulsa("render" + emulsaBundle + allEffectsOff + " --set 'colorSpaceTransform=" + space +
                                "' " + path("photo.png") + " " + path("out.png"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const FileContents out = rawFile(path("out.png"));
    EXPECT_EQ(out.channels, 3);  // RGB stays RGB
    EXPECT_EQ(out.colourSpace, "sRGB");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;  // the progress line, no warning
    ASSERT_EQ(out.pixels.size(), px.size());
    for (size_t i = 0; i < px.size(); ++i) ASSERT_NEAR(out.pixels[i] * 255.0f, px[i] * 255.0f, 1.01f) << i;
  }
}

// On a display-referred timeline the file is the timeline: an sRGB photo
// goes into the effect's sRGB (display) space and comes out of it as it is,
// with no view between; the look's mid-grey is where the same look puts it
// in Densa4/Prima4 seen through the neutral view.
TEST_F(ColourCli, DisplayIoSpaceTakesAndGivesTheFileItself) {
  std::vector<float> px;
  for (int i = 0; i < 256; ++i) px.insert(px.end(), {float(i) / 255.0f, float(255 - i) / 255.0f, float(i * 7 % 256) / 255.0f});
  const float grey = 118.0f / 255.0f;  // sRGB code of mid-grey (display-linear 0.18)
  for (int i = 0; i < 4; ++i) px.insert(px.end(), {grey, grey, grey});
  writeRaw(path("photo.png"), 260, 1, 3, OIIO::TypeDesc::UINT8, px, false);
  const std::string off = " --set grain=0 --set halation=0 --set weave=0 ";
  const CommandRun faint = emulsa("render" + emulsaBundle + off + " --set color=0.001 --set 'colorSpaceTransform=sRGB (display)' " +
                                  path("photo.png") + " " + path("faint.png"));
  ASSERT_EQ(faint.exitCode, 0) << faint.err;
  const FileContents out = rawFile(path("faint.png"));
  EXPECT_EQ(out.colourSpace, "sRGB");
  ASSERT_EQ(out.pixels.size(), px.size());
  for (size_t i = 0; i < px.size(); ++i) ASSERT_NEAR(out.pixels[i] * 255.0f, px[i] * 255.0f, 2.01f) << i;

  const CommandRun display = emulsa("render" + emulsaBundle + off + " --set 'colorSpaceTransform=sRGB (display)' " +
                                    path("photo.png") + " " + path("display.png"));
  ASSERT_EQ(display.exitCode, 0) << display.err;
  const CommandRun log = emulsa("render" + emulsaBundle + off + " --output-space 'Neutral sRGB display' " +
                                path("photo.png") + " " + path("log.png"));
  ASSERT_EQ(log.exitCode, 0) << log.err;
  const FileContents a = rawFile(path("display.png")), b = rawFile(path("log.png"));
  ASSERT_EQ(a.pixels.size(), px.size());
  ASSERT_EQ(b.pixels.size(), px.size());
  for (size_t i = 256 * 3; i < px.size(); ++i) EXPECT_NEAR(a.pixels[i] * 255.0f, b.pixels[i] * 255.0f, 2.01f) << i;
  EXPECT_GT(std::fabs(a.pixels[256 * 3] - grey), 1.0f / 255.0f);  // the look does move mid-grey
}

TEST_F(ColourCli, FilesStateTheColourSpaceWritten) {
  RgbaImage frame = sample();
  writeImage(path("in.exr"), frame);
  const struct {
    std::string options;
    const char* output;
    const char* stated;
  } cases[] = {
      {"", "out.exr", "Densa4/Prima4"},
      {"--set colorSpaceTransform=Linear/Prima4", "out.exr", "Linear/Prima4"},
      {"--output-space Linear/Rec.709", "out.exr", "Linear/Rec.709"},
      {"", "out.png", "Neutral sRGB display"},  // scene data to a display file: through the view
      {"--output-space sRGB", "out.png", "sRGB"},
      {"--output-space 'Neutral sRGB display'", "out.png", "Neutral sRGB display"},
      {"--output-space Densa3/Prima3", "out.tif", "Densa3/Prima3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options + " " + c.output);
    const CommandRun r = emulsa("render" + emulsaBundle + c.options + " " + path("in.exr") + " " + path(c.output));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const FileContents out = rawFile(path(c.output));
    EXPECT_EQ(out.colourSpace, c.stated);
    EXPECT_EQ(out.channels, 4);  // RGBA in, RGBA out
  }
  // Unless asked otherwise.
  const CommandRun rgb = emulsa("render" + emulsaBundle + "--output-channels RGB " + path("in.exr") + " " + path("rgb.exr"));
  ASSERT_EQ(rgb.exitCode, 0) << rgb.err;
  EXPECT_EQ(rawFile(path("rgb.exr")).channels, 3);
  const CommandRun bad = emulsa("render" + emulsaBundle + "--output-channels BGR " + path("in.exr") + " " + path("bad.exr"));
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(bad.err.find("--output-channels takes RGB or RGBA"), std::string::npos) << bad.err;
}

TEST_F(ColourCli, HalfTransparentPixelsGetTheColourOfOpaqueOnes) {
  // Straight-alpha PNG: the same colour at alpha 1 and at alpha 0.5.
  writeRaw(path("straight.png"), 2, 1, 4, OIIO::TypeDesc::UINT16,
           {0.6f, 0.4f, 0.2f, 1.0f, 0.6f, 0.4f, 0.2f, 0.5f}, true);
  // Associated-alpha EXR: the half-transparent pixel stores colour x alpha.
  writeRaw(path("associated.exr"), 2, 1, 4, OIIO::TypeDesc::FLOAT,
           {0.3f, 0.25f, 0.2f, 1.0f, 0.15f, 0.125f, 0.1f, 0.5f}, false);
  const std::string look = " --set printStock=Reversal --set grain=0 --set halation=0 ";
  {
    const CommandRun r = emulsa("render" + emulsaBundle + look + path("straight.png") + " " + path("out.png"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const FileContents out = rawFile(path("out.png"));
    ASSERT_EQ(out.channels, 4);
    EXPECT_TRUE(out.unassociated);
    EXPECT_NEAR(out.pixels[7], 0.5f, 0.6f / 255.0f);  // 8-bit PNG
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(out.pixels[size_t(4 + c)], out.pixels[size_t(c)], 2e-5f) << c;
    EXPECT_GT(std::fabs(out.pixels[0] - 0.6f), 0.01f);  // the look did change the colour
  }
  {
    const CommandRun r = emulsa("render" + emulsaBundle + look + path("associated.exr") + " " + path("out.exr"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const FileContents out = rawFile(path("out.exr"));
    ASSERT_EQ(out.channels, 4);
    EXPECT_NEAR(out.pixels[7], 0.5f, 1e-6f);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(out.pixels[size_t(4 + c)], 0.5f * out.pixels[size_t(c)], 1e-5f) << c;
  }
}

TEST_F(ColourCli, AConfigGivenOnTheCommandLineIsUsed) {
  std::ofstream(path("studio.ocio")) << R"(ocio_profile_version: 2
roles:
  reference: lin
  scene_linear: lin
  default: lin
file_rules:
  - !<Rule> {name: Default, colorspace: default}
displays:
  none:
    - !<View> {name: Raw, colorspace: lin}
colorspaces:
  - !<ColorSpace> {name: lin}
  - !<ColorSpace>
    name: half
    to_scene_reference: !<MatrixTransform> {matrix: [2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1]}
)";
  writeRaw(path("in.exr"), 1, 1, 3, OIIO::TypeDesc::FLOAT, {0.2f, 0.1f, 0.05f}, false);
  const std::string invertBundle = " --bundle '" + invert + "' --colorconfig " + path("studio.ocio") + " ";
  const struct {
    std::string spaces;
    float red;  // invert: 1 - x in the effect's space (lin)
    const char* stated;
  } cases[] = {
      {"--input-space half", (1.0f - 0.4f) / 2.0f, "half"},  // written in the space it was read as
      {"--input-space half --output-space lin", 1.0f - 0.4f, "lin"},
      {"--input-space half --output-space half", (1.0f - 0.4f) / 2.0f, "half"},
      {"--output-space half", (1.0f - 0.2f) / 2.0f, "half"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spaces);
    const CommandRun r = emulsa("render" + invertBundle + c.spaces + " " + path("in.exr") + " " + path("out.exr"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const FileContents out = rawFile(path("out.exr"));
    EXPECT_EQ(out.channels, 3);
    EXPECT_NEAR(out.pixels[0], c.red, 1e-6f);
    EXPECT_EQ(out.colourSpace, c.stated);
  }
  // The OCIO variable selects the config as well.
  const CommandRun env = emulsa("render --bundle '" + invert + "' --input-space half " + path("in.exr") + " " +
                                    path("env.exr"),
                                "OCIO='" + path("studio.ocio") + "'");
  ASSERT_EQ(env.exitCode, 0) << env.err;
  EXPECT_NEAR(rawFile(path("env.exr")).pixels[0], (1.0f - 0.4f) / 2.0f, 1e-6f);
  // A name the studio's config does not have is refused, naming the spaces it has.
  const CommandRun r =
      emulsa("render" + invertBundle + "--input-space sRGB " + path("in.exr") + " " + path("refused.exr"));
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("unknown input space 'sRGB'"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("lin, half"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(path("refused.exr")));
}

}  // namespace

namespace {

TEST_F(ColourCli, ClippingIntoAnIntegerFileIsNeverSilent) {
  // Scene-linear highlights at twice diffuse white.
  writeRaw(path("bright.exr"), 2, 1, 3, OIIO::TypeDesc::FLOAT, {0.18f, 0.18f, 0.18f, 2.0f, 2.0f, 2.0f}, false);
  const std::string linear = emulsaBundle + allEffectsOff + " --set colorSpaceTransform=Linear/Prima4 ";
  const CommandRun plain =
      emulsa("render" + linear + "--output-space sRGB " + path("bright.exr") + " " + path("plain.png"));
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  EXPECT_NE(plain.err.find("warning: " + path("plain.png") + ": 50% of the values lie outside 0..1 in sRGB"),
            std::string::npos)
      << plain.err;
  // By default scene data goes to a display file through the display view.
  const CommandRun view = emulsa("render" + linear + path("bright.exr") + " " + path("view.png"));
  ASSERT_EQ(view.exitCode, 0) << view.err;
  EXPECT_EQ(view.err.find("warning"), std::string::npos) << view.err;
  const FileContents out = rawFile(path("view.png"));
  EXPECT_LT(out.pixels[3], 1.0f);  // rolled off below display white...
  EXPECT_GT(out.pixels[3], out.pixels[0] + 0.3f);  // ...and well above mid-grey
}

}  // namespace

namespace {

TEST_F(ColourCli, ThePlugInIsToldTheColourIsStraight) {
  writeRaw(path("rgba.png"), 1, 1, 4, OIIO::TypeDesc::UINT8, {0.6f, 0.4f, 0.2f, 0.5f}, true);
  // Associated: colour 0.6, 0.4, 0.2 at alpha 0.5.
  writeRaw(path("rgba.exr"), 1, 1, 4, OIIO::TypeDesc::FLOAT, {0.3f, 0.2f, 0.1f, 0.5f}, false);
  writeRaw(path("rgb.exr"), 1, 1, 3, OIIO::TypeDesc::FLOAT, {0.6f, 0.4f, 0.2f}, false);
  const struct {
    const char* input;
    const char* told;
    std::vector<float> written;  // invert (1 - x) of the straight colour, stored as the EXR stores it
  } cases[] = {{"rgba.png", kOfxImageUnPreMultiplied, {0.2f, 0.3f, 0.4f, 0.5f}},
               {"rgba.exr", kOfxImageUnPreMultiplied, {0.2f, 0.3f, 0.4f, 0.5f}},
               {"rgb.exr", kOfxImageOpaque, {0.4f, 0.6f, 0.8f}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const CommandRun r =
        emulsa("render --verbose --bundle '" + invert + "' " + path(c.input) + " " + path("out.exr"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string told = std::string("source premultiplication=") + c.told + "\n";
    EXPECT_NE(r.err.find(told), std::string::npos) << r.err;
    const FileContents out = rawFile(path("out.exr"));
    ASSERT_EQ(out.pixels.size(), c.written.size());
    for (size_t i = 0; i < c.written.size(); ++i) EXPECT_NEAR(out.pixels[i], c.written[i], 0.003f) << i;
  }
}

}  // namespace
