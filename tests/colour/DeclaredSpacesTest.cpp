// What files say about their colour, photos, a studio's own config and
// LUTs of linear input, through the emulsa executable and the real bundle.
#include <OpenColorIO/OpenColorIO.h>
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "CliFixture.h"

using namespace emulsa_test;
namespace OIIO = OpenImageIO_v2_4;
namespace OCIO = OCIO_NAMESPACE;

namespace {

struct Stored {
  std::string stated;  // colorInteropID, the description's statement or oiio:ColorSpace
  std::vector<float> pixels;
};

Stored stored(const std::string& path) {
  Stored s;
  auto in = OIIO::ImageInput::open(path);
  EXPECT_TRUE(in) << path;
  if (!in) return s;
  const OIIO::ImageSpec& spec = in->spec();
  s.stated = spec.get_string_attribute("colorInteropID");
  const std::string description = spec.get_string_attribute("ImageDescription");
  if (s.stated.empty() && description.rfind("colour space: ", 0) == 0) s.stated = description.substr(14);
  if (s.stated.empty()) s.stated = spec.get_string_attribute("oiio:ColorSpace");
  s.pixels.resize(size_t(spec.width) * size_t(spec.height) * size_t(spec.nchannels));
  in->read_image(0, 0, 0, spec.nchannels, OIIO::TypeDesc::FLOAT, s.pixels.data());
  return s;
}

// An RGB float EXR; `stated` in colorInteropID, chromaticities when given.
void writeExr(const std::string& path, int w, const std::vector<float>& rgb, const std::string& stated = {},
              const std::vector<float>& chromaticities = {}) {
  auto out = OIIO::ImageOutput::create(path);
  ASSERT_TRUE(out);
  OIIO::ImageSpec spec(w, int(rgb.size() / 3 / size_t(w)), 3, OIIO::TypeDesc::FLOAT);
  if (!stated.empty()) spec.attribute("colorInteropID", stated);
  if (!chromaticities.empty())
    spec.attribute("chromaticities", OIIO::TypeDesc(OIIO::TypeDesc::FLOAT, 8), chromaticities.data());
  ASSERT_TRUE(out->open(path, spec));
  ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, rgb.data()));
  out->close();
}

void writePng(const std::string& path, int w, const std::vector<float>& rgb) {
  auto out = OIIO::ImageOutput::create(path);
  ASSERT_TRUE(out);
  OIIO::ImageSpec spec(w, int(rgb.size() / 3 / size_t(w)), 3, OIIO::TypeDesc::UINT8);
  ASSERT_TRUE(out->open(path, spec));
  ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, rgb.data()));
  out->close();
}

size_t lines(const std::string& text) { return size_t(std::count(text.begin(), text.end(), '\n')); }

// Scene-linear values from deep shadow to well above diffuse white.
std::vector<float> sceneValues() {
  std::vector<float> v;
  for (float level : {0.002f, 0.02f, 0.18f, 0.9f, 2.5f, 12.0f})
    v.insert(v.end(), {level, level * 0.6f, level * 0.3f, level * 0.3f, level * 0.9f, level});
  return v;
}

struct DeclaredSpaces : CliTest {
  std::string bundle = " --bundle '" EMULSA_BUNDLE_PATH "' --colorconfig '" EMULSA_OCIO_CONFIG "' ";
  std::string look = " --set grain=0 --set halation=0 --set printStock=Classic --quiet ";
};

// A file's own statement decides how it is read; nothing stated keeps the
// effect's I/O space, and a name the config does not know is one warning.
TEST_F(DeclaredSpaces, AFilesStatementDecidesHowItIsRead) {
  const std::vector<float> px = sceneValues();
  const std::vector<float> rec709 = {0.64f, 0.33f, 0.30f, 0.60f, 0.15f, 0.06f, 0.3127f, 0.3290f};
  const struct {
    const char* name;
    std::string stated;
    std::vector<float> chromaticities;
    std::string sameAs;  // the --input-space the file must render like
    const char* written;
    bool warns;
  } cases[] = {
      {"linear", "Linear/Prima4", {}, "Linear/Prima4", "Linear/Prima4", false},
      {"log", "Densa4/Prima4", {}, "Densa4/Prima4", "Densa4/Prima4", false},
      {"rec709 primaries", "", rec709, "Linear/Rec.709", "Linear/Rec.709", false},
      {"unknown name", "ACEScg", {}, "Densa4/Prima4", "Densa4/Prima4", true},
      {"nothing", "", {}, "Densa4/Prima4", "Densa4/Prima4", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeExr(path("in.exr"), 6, px, c.stated, c.chromaticities);
    writeExr(path("plain.exr"), 6, px);
    const CommandRun r = emulsa("render" + bundle + look + path("in.exr") + " " + path("out.exr"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("warning") != std::string::npos, c.warns) << r.err;
    if (c.warns) {
      EXPECT_EQ(lines(r.err), 1u) << r.err;
      EXPECT_NE(r.err.find("'" + c.stated + "'"), std::string::npos) << r.err;
    }
    const CommandRun told = emulsa("render" + bundle + look + "--input-space " + c.sameAs + " " + path("plain.exr") +
                                   " " + path("told.exr"));
    ASSERT_EQ(told.exitCode, 0) << told.err;
    const Stored out = stored(path("out.exr")), expected = stored(path("told.exr"));
    EXPECT_EQ(out.stated, c.written);
    EXPECT_EQ(expected.stated, c.written);  // floats come back in the space they went in
    ASSERT_EQ(out.pixels.size(), expected.pixels.size());
    for (size_t i = 0; i < out.pixels.size(); ++i)
      ASSERT_NEAR(out.pixels[i], expected.pixels[i], 1e-5f * std::max(1.0f, std::fabs(expected.pixels[i]))) << i;
  }
  // The trap this guards: a linear file read as log comes out far from it.
  writeExr(path("in.exr"), 6, px, "Linear/Prima4");
  ASSERT_EQ(emulsa("render" + bundle + look + "--input-space Densa4/Prima4 " + path("in.exr") + " " + path("log.exr")).exitCode, 0);
  ASSERT_EQ(emulsa("render" + bundle + look + path("in.exr") + " " + path("lin.exr")).exitCode, 0);
  const Stored asLog = stored(path("log.exr")), asLinear = stored(path("lin.exr"));
  float apart = 0.0f;
  for (size_t i = 0; i < asLog.pixels.size(); ++i) apart = std::max(apart, std::fabs(asLog.pixels[i] - asLinear.pixels[i]));
  EXPECT_GT(apart, 0.1f);

  // --verbose says what was assumed for a file that states nothing.
  const CommandRun verbose = emulsa("render --verbose" + bundle + look + path("plain.exr") + " " + path("v.exr"));
  ASSERT_EQ(verbose.exitCode, 0) << verbose.err;
  EXPECT_NE(verbose.err.find("plain.exr states no colour space; read as Densa4/Prima4"), std::string::npos)
      << verbose.err;
}

// Every kind of output states the space it holds where a reader finds it,
// and emulsa reads its own outputs back as what they say.
TEST_F(DeclaredSpaces, OutputsStateOneSpaceThatReadsBack) {
  writeExr(path("in.exr"), 6, sceneValues(), "Linear/Prima4");
  for (const char* output : {"o.exr", "o.tif", "o.png", "o.jpg", "o.dpx"}) {
    SCOPED_TRACE(output);
    const CommandRun r = emulsa("render" + bundle + look + "--output-space Linear/Rec.709 " + path("in.exr") + " " +
                                path(output));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(stored(path(output)).stated, "Linear/Rec.709");
    const CommandRun back = emulsa("render --verbose" + bundle + look + path(output) + " " + path("back.exr"));
    ASSERT_EQ(back.exitCode, 0) << back.err;
    EXPECT_EQ(back.err.find("states no colour space"), std::string::npos) << back.err;
    EXPECT_EQ(stored(path("back.exr")).stated, "Linear/Rec.709");
  }
}

// The README's photo example: a bright, saturated photo given a strong
// look comes back without clipping, through the neutral view.
TEST_F(DeclaredSpaces, PhotosGoThroughTheNeutralViewAndDoNotClip) {
  std::vector<float> px;
  for (int i = 0; i < 64; ++i) {
    const float t = float(i) / 63.0f;
    px.insert(px.end(), {1.0f, t, 0.1f, t, 1.0f, 1.0f, 0.95f, 0.95f, t});
  }
  writePng(path("photo.png"), 48, px);
  const struct {
    const char* options;
    bool clips;
  } cases[] = {
      {"", false},
      {" --set colorSpaceTransform=Densa4/Prima4 ", true},  // a scene timeline chosen: the warning names the remedy
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    const CommandRun r = emulsa("render --bundle '" EMULSA_BUNDLE_PATH "' --verbose --set printStock=Reversal " +
                                std::string(c.options) + path("photo.png") + " " + path("graded.jpg"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("are clipped") != std::string::npos, c.clips) << r.err;
    if (c.clips) EXPECT_NE(r.err.find("--set 'colorSpaceTransform=sRGB (display)'"), std::string::npos) << r.err;
    else EXPECT_NE(r.err.find("in its I/O space \"sRGB (display)\""), std::string::npos) << r.err;
    EXPECT_EQ(stored(path("graded.jpg")).stated, "sRGB");
  }
  // A numbered sequence of photos as well.
  writePng(path("photo.0001.png"), 48, px);
  writePng(path("photo.0002.png"), 48, px);
  const CommandRun sequence = emulsa("render --bundle '" EMULSA_BUNDLE_PATH "' --set printStock=Reversal " +
                                     path("photo.####.png") + " " + path("graded.####.jpg"));
  ASSERT_EQ(sequence.exitCode, 0) << sequence.err;
  EXPECT_EQ(sequence.err.find("are clipped"), std::string::npos) << sequence.err;
  // Every effect off, the photo comes back as it went in.
  const CommandRun off = emulsa("render --bundle '" EMULSA_BUNDLE_PATH
                                "' --set grain=0 --set halation=0 --set color=0 " +
                                path("photo.png") + " " + path("same.png"));
  ASSERT_EQ(off.exitCode, 0) << off.err;
  const Stored same = stored(path("same.png"));
  ASSERT_EQ(same.pixels.size(), px.size());
  for (size_t i = 0; i < px.size(); ++i) ASSERT_NEAR(same.pixels[i] * 255.0f, std::round(px[i] * 255.0f), 1.01f) << i;
}

constexpr const char* kStudioConfig = R"(ocio_profile_version: 2.1
roles:
  reference: ACES2065-1
  scene_linear: ACEScg
  default: ACES2065-1
  aces_interchange: ACES2065-1
file_rules:
  - !<Rule> {name: Default, colorspace: default}
displays:
  none:
    - !<View> {name: Raw, colorspace: ACES2065-1}
colorspaces:
  - !<ColorSpace> {name: ACES2065-1, encoding: scene-linear}
  - !<ColorSpace>
    name: ACEScg
    encoding: scene-linear
    to_scene_reference: !<MatrixTransform> {matrix: [0.6954522414, 0.1406786965, 0.1638690622, 0, 0.0447945634, 0.8596711185, 0.0955343182, 0, -0.0055258826, 0.0040252103, 1.0015006723, 0, 0, 0, 0, 1]}
)";

// A studio's config in OCIO: its spaces for the files, the bundle's own for
// the effect, joined through ACES2065-1.
TEST_F(DeclaredSpaces, AStudioConfigIsJoinedToTheBundlesOwn) {
  std::ofstream(path("studio.ocio")) << kStudioConfig;
  const std::vector<float> acescg = sceneValues();
  writeExr(path("cg.exr"), 6, acescg, "ACEScg");
  const std::string studio = "OCIO='" + path("studio.ocio") + "'";
  const CommandRun r =
      emulsa("render --bundle '" EMULSA_BUNDLE_PATH "'" + look + path("cg.exr") + " " + path("cg_out.exr"), studio);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Stored out = stored(path("cg_out.exr"));
  EXPECT_EQ(out.stated, "ACEScg");

  // The same render done in our config's linear space: ACEScg to ACES2065-1
  // by the studio's matrix, to Linear/Prima4 by our config alone, and back.
  const OCIO::ConstConfigRcPtr ours = OCIO::Config::CreateFromFile(EMULSA_OCIO_CONFIG);
  const OCIO::ConstConfigRcPtr theirs = OCIO::Config::CreateFromFile(path("studio.ocio").c_str());
  const OCIO::ConstCPUProcessorRcPtr cgToAces = theirs->getProcessor("ACEScg", "ACES2065-1")->getDefaultCPUProcessor();
  const OCIO::ConstCPUProcessorRcPtr acesToLin =
      ours->getProcessor("ACES2065-1", "Linear/Prima4")->getDefaultCPUProcessor();
  std::vector<float> lin = acescg;
  for (size_t i = 0; i < lin.size(); i += 3) {
    cgToAces->applyRGB(&lin[i]);
    acesToLin->applyRGB(&lin[i]);
  }
  writeExr(path("lin.exr"), 6, lin, "Linear/Prima4");
  const CommandRun linear = emulsa("render --bundle '" EMULSA_BUNDLE_PATH "'" + look + path("lin.exr") + " " +
                                   path("lin_out.exr"));
  ASSERT_EQ(linear.exitCode, 0) << linear.err;
  std::vector<float> back = stored(path("lin_out.exr")).pixels;
  const OCIO::ConstCPUProcessorRcPtr linToAces =
      ours->getProcessor("Linear/Prima4", "ACES2065-1")->getDefaultCPUProcessor();
  const OCIO::ConstCPUProcessorRcPtr acesToCg = theirs->getProcessor("ACES2065-1", "ACEScg")->getDefaultCPUProcessor();
  for (size_t i = 0; i < back.size(); i += 3) {
    linToAces->applyRGB(&back[i]);
    acesToCg->applyRGB(&back[i]);
  }
  ASSERT_EQ(out.pixels.size(), back.size());
  for (size_t i = 0; i < back.size(); ++i)
    ASSERT_NEAR(out.pixels[i], back[i], 1e-5f * std::max(1.0f, std::fabs(back[i]))) << i;
  EXPECT_GT(std::fabs(out.pixels[6] - acescg[6]), 0.01f);  // the look did act

  // The effect's own spaces and the studio's are both named on the command
  // line; a name neither has is refused with the studio's spaces.
  const CommandRun named = emulsa("render --bundle '" EMULSA_BUNDLE_PATH "'" + look +
                                      "--input-space ACEScg --output-space Densa4/Prima4 " + path("cg.exr") + " " +
                                      path("named.exr"),
                                  studio);
  ASSERT_EQ(named.exitCode, 0) << named.err;
  EXPECT_EQ(stored(path("named.exr")).stated, "Densa4/Prima4");
  const CommandRun unknown = emulsa("render --bundle '" EMULSA_BUNDLE_PATH "'" + look + "--input-space Nope " +
                                        path("cg.exr") + " " + path("nope.exr"),
                                    studio);
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_NE(unknown.err.find("ACES2065-1, ACEScg"), std::string::npos) << unknown.err;

  // export-lut too, from the studio's linear space (with a shaper).
  const CommandRun lut = emulsa("export-lut --bundle '" EMULSA_BUNDLE_PATH
                                "' --set grain=0 --set halation=0 --input-space ACEScg " +
                                    path("studio.cube"),
                                studio);
  ASSERT_EQ(lut.exitCode, 0) << lut.err;
  EXPECT_NE(slurp(path("studio.cube")).find("LUT_1D_INPUT_RANGE"), std::string::npos);

  // A studio config without the interchange role cannot be joined: one line.
  std::string noRole = kStudioConfig;
  noRole.erase(noRole.find("  aces_interchange: ACES2065-1\n"), 30);
  noRole.replace(noRole.find("name: ACES2065-1"), 16, "name: ACES");
  noRole.replace(noRole.find("reference: ACES2065-1"), 21, "reference: ACES");
  noRole.replace(noRole.find("default: ACES2065-1"), 19, "default: ACES");
  noRole.replace(noRole.find("colorspace: ACES2065-1"), 22, "colorspace: ACES");
  std::ofstream(path("bare.ocio")) << noRole;
  const CommandRun bare = emulsa("render --bundle '" EMULSA_BUNDLE_PATH "'" + look + "--input-space ACEScg " +
                                     path("cg.exr") + " " + path("bare.exr"),
                                 "OCIO='" + path("bare.ocio") + "'");
  EXPECT_EQ(bare.exitCode, 2) << bare.err;
  EXPECT_NE(bare.err.find("aces_interchange"), std::string::npos) << bare.err;
  EXPECT_EQ(lines(bare.err), 1u) << bare.err;
}

// A display-referred space of a studio's config is joined through the
// display interchange space: an sRGB photo stating the studio's sRGB
// display space renders as our own sRGB reads it.
TEST_F(DeclaredSpaces, AStudiosDisplaySpaceIsJoinedThroughCieXyz) {
  std::string config = kStudioConfig;
  config.replace(config.find("  aces_interchange"), 0, "  cie_xyz_d65_interchange: CIE-XYZ-D65\n");
  config += R"(
view_transforms:
  - !<ViewTransform>
    name: Plain
    from_scene_reference: !<MatrixTransform> {matrix: [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]}
display_colorspaces:
  - !<ColorSpace> {name: CIE-XYZ-D65}
  - !<ColorSpace>
    name: sRGB - Display
    to_display_reference: !<GroupTransform>
      children:
        - !<ExponentWithLinearTransform> {gamma: 2.4, offset: 0.055}
        - !<MatrixTransform> {matrix: [0.4123907993, 0.3575843394, 0.1804807884, 0, 0.2126390059, 0.7151686788, 0.0721923154, 0, 0.0193308187, 0.1191947798, 0.9505321522, 0, 0, 0, 0, 1]}
)";
  std::ofstream(path("studio.ocio")) << config;
  std::vector<float> px;
  for (int i = 0; i < 32; ++i) px.insert(px.end(), {float(i) / 31.0f, 0.5f, 1.0f - float(i) / 31.0f});
  {
    auto out = OIIO::ImageOutput::create(path("photo.png"));
    ASSERT_TRUE(out);
    OIIO::ImageSpec spec(32, 1, 3, OIIO::TypeDesc::UINT8);
    spec.attribute("oiio:ColorSpace", "sRGB - Display");
    ASSERT_TRUE(out->open(path("photo.png"), spec));
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, px.data()));
    out->close();
  }
  writePng(path("plain.png"), 32, px);
  const std::string options = " --bundle '" EMULSA_BUNDLE_PATH "' --quiet --set grain=0 --set halation=0 --set printStock=Classic "
                              "--set colorSpaceTransform=Densa4/Prima4 ";
  const CommandRun studio =
      emulsa("render" + options + path("photo.png") + " " + path("studio.png"), "OCIO='" + path("studio.ocio") + "'");
  ASSERT_EQ(studio.exitCode, 0) << studio.err;
  const CommandRun ours = emulsa("render" + options + "--input-space sRGB " + path("plain.png") + " " + path("ours.png"));
  ASSERT_EQ(ours.exitCode, 0) << ours.err;
  const Stored a = stored(path("studio.png")), b = stored(path("ours.png"));
  EXPECT_EQ(a.stated, "sRGB - Display");  // back in the space it stated
  ASSERT_EQ(a.pixels.size(), b.pixels.size());
  for (size_t i = 0; i < a.pixels.size(); ++i) EXPECT_NEAR(a.pixels[i] * 255.0f, b.pixels[i] * 255.0f, 1.01f) << i;
}

// A LUT of linear input carries a shaper: values far above 1 keep their
// own results, as a reader of the .cube (OpenColorIO) applies it.
TEST_F(DeclaredSpaces, ExportLutOfLinearInputKeepsValuesAboveOne) {
  const std::string options = " --set grain=0 --set halation=0 --set printStock=Classic ";
  const CommandRun r = emulsa("export-lut --bundle '" EMULSA_BUNDLE_PATH "'" + options +
                              "--input-space Linear/Prima4 " + path("linear.cube"));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(slurp(path("linear.cube")).find("LUT_1D_INPUT_RANGE 0 256"), std::string::npos);

  std::vector<float> colours;
  for (float level : {0.0f, 0.004f, 0.05f, 0.18f, 0.7f, 1.5f, 4.0f, 16.0f, 100.0f})
    colours.insert(colours.end(), {level, level * 0.5f, level * 0.25f});
  writeExr(path("colours.exr"), 9, colours, "Linear/Prima4");
  const CommandRun rendered = emulsa("render --quiet --bundle '" EMULSA_BUNDLE_PATH "'" + options +
                                     "--output-space Densa4/Prima4 " + path("colours.exr") + " " + path("r.exr"));
  ASSERT_EQ(rendered.exitCode, 0) << rendered.err;
  const std::vector<float> expected = stored(path("r.exr")).pixels;

  const OCIO::FileTransformRcPtr file = OCIO::FileTransform::Create();
  file->setSrc(path("linear.cube").c_str());
  file->setInterpolation(OCIO::INTERP_TETRAHEDRAL);
  const OCIO::ConstCPUProcessorRcPtr cube =
      OCIO::Config::CreateRaw()->getProcessor(file)->getDefaultCPUProcessor();
  std::vector<float> applied = colours;
  for (size_t i = 0; i < applied.size(); i += 3) cube->applyRGB(&applied[i]);
  ASSERT_EQ(applied.size(), expected.size());
  // Between lattice points the cube interpolates (in Densa4 signal).
  for (size_t i = 0; i < applied.size(); ++i) EXPECT_NEAR(applied[i], expected[i], 3e-3f) << i;
  // 4, 16 and 100 are told apart: nothing clips at 1.
  EXPECT_GT(applied[21] - applied[15], 0.05f);
  EXPECT_GT(applied[24] - applied[21], 0.05f);
}

// All the settings no LUT can hold, named in one message.
TEST_F(DeclaredSpaces, ExportLutNamesEveryRefusedSetting) {
  const CommandRun r = emulsa("export-lut --bundle '" EMULSA_BUNDLE_PATH
                              "' --set grain=0.5 --set halation=0.4 --set weave=0.2 " +
                              path("refused.cube"));
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(lines(r.err), 1u) << r.err;
  for (const char* named : {"grain=0.5 (the result changes from frame to frame)",
                            "halation=0.4 (the result depends on neighbouring pixels",
                            "weave=0.2 (the result changes from frame to frame)",
                            "--set grain=0 --set halation=0 --set weave=0"})
    EXPECT_NE(r.err.find(named), std::string::npos) << named << "\n" << r.err;
  EXPECT_FALSE(fs::exists(path("refused.cube")));
}

}  // namespace
