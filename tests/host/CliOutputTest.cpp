// What emulsa render writes: the depth of its outputs, the frame a single
// file stands for, the settings recorded in each output's header and what
// --skip-existing makes of them.
#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <cmath>
#include <string>
#include <vector>

#include "CliFixture.h"
#include "ImageFiles.h"

using namespace emulsa::host;
using namespace emulsa_test;
namespace OIIO = OpenImageIO_v2_4;

namespace {

// A file's pixel type and bits per sample as OpenImageIO reads them.
struct StoredDepth {
  // Left as the default TypeDesc when the file cannot be opened, so a depth check against it fails
  // instead of crashing.
  OIIO::TypeDesc type;
  int bits = 0;
};

// When the file cannot be opened, returns bits 0. Otherwise bits is oiio:BitsPerSample, or the
// type's size times 8 when that attribute is absent. HALF gives 2 × 8 = 16 and FLOAT gives 32,
// while a 10-bit DPX reports UINT16 with bits 10.
StoredDepth storedDepth(const std::string& file) {
  auto in = OIIO::ImageInput::open(file);
  if (!in) return {};
  const OIIO::ImageSpec& spec = in->spec();
  return {spec.format, spec.get_int_attribute("oiio:BitsPerSample", int(spec.format.size() * 8))};
}

// Reads subimage 0, level 0, all channels, converted to interleaved floats. For the 4x2 RGB files
// that writeStored makes, this is 24 values. An unreadable file gives an empty vector, which then
// fails the size comparisons.
std::vector<float> pixelsOf(const std::string& file) {
  auto in = OIIO::ImageInput::open(file);
  if (!in) return {};
  const OIIO::ImageSpec& spec = in->spec();
  std::vector<float> pixels(size_t(spec.width) * size_t(spec.height) * size_t(spec.nchannels));
  in->read_image(0, 0, 0, spec.nchannels, OIIO::TypeDesc::FLOAT, pixels.data());
  return pixels;
}

// Gives an empty string when the file or the attribute is missing. An attribute stored as a UINT8
// array is copied as raw bytes, basevalues() of them; any other type goes through
// get_string_attribute.
std::string attributeOf(const std::string& file, const std::string& name) {
  auto in = OIIO::ImageInput::open(file);
  if (!in) return {};
  const OIIO::ParamValue* value = in->spec().find_attribute(name);
  if (!value) return {};
  if (value->type().basetype == OIIO::TypeDesc::UINT8)
    return std::string(static_cast<const char*>(value->data()), size_t(value->type().basevalues()));
  return in->spec().get_string_attribute(name);
}

// A 4x2 RGB image of distinct levels (each exact at 8 bits) stored as type
// with bits per sample.
void writeStored(const std::string& file, OIIO::TypeDesc type, int bits = 0) {
  // Pixel i has red i·30/255, green (200 − i·20)/255 and blue 51/255; pixel 7, for example, is
  // 210/255, 60/255, 51/255. Every level is a multiple of 1/255, so 8-bit storage keeps it
  // exactly.
  std::vector<float> pixels;
  for (int i = 0; i < 8; ++i)
    pixels.insert(pixels.end(), {float(i * 30) / 255.0f, float(200 - i * 20) / 255.0f, 51.0f / 255.0f});
  OIIO::ImageSpec spec(4, 2, 3, type);
  // With bits 0, OpenImageIO picks the depth from type alone; 10 makes the DPX cases store 10-bit
  // samples in UINT16.
  if (bits) spec.attribute("oiio:BitsPerSample", bits);
  auto out = OIIO::ImageOutput::create(file);
  // A failed ASSERT here returns only from writeStored; the calling test goes on and fails at its
  // own checks.
  ASSERT_TRUE(out && out->open(file, spec)) << file;
  ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, pixels.data()));
  out->close();
}

struct CliOutputTest : CliTest {
  // The invert test bundle, named on each command line that uses b.
  std::string b = " --bundle '" + invert + "' ";
  std::string film = EMULSA_FILM_BUNDLE;
};

TEST_F(CliOutputTest, OutputDepthKeepsTheInputsWhereTheFormatHoldsItOrFollowsDepth) {
  // In each case the input is written at inType/inBits and rendered to output with option, and the
  // result must be stored as outType/outBits. With no option the output keeps the input's depth
  // where the format holds it. Otherwise it moves to what the format can hold: half into DPX
  // becomes UINT16 at 16 bits, and 10-bit DPX into EXR becomes float.
  const struct {
    const char* input;
    OIIO::TypeDesc inType;
    int inBits;
    const char* output;
    const char* option;
    OIIO::TypeDesc outType;
    int outBits;
  } cases[] = {
      {"half.exr", OIIO::TypeDesc::HALF, 0, "o.exr", "", OIIO::TypeDesc::HALF, 16},
      {"float.exr", OIIO::TypeDesc::FLOAT, 0, "o.exr", "", OIIO::TypeDesc::FLOAT, 32},
      {"ten.dpx", OIIO::TypeDesc::UINT16, 10, "o.dpx", "", OIIO::TypeDesc::UINT16, 10},
      {"eight.png", OIIO::TypeDesc::UINT8, 0, "o.tif", "", OIIO::TypeDesc::UINT8, 8},
      {"eight.jpg", OIIO::TypeDesc::UINT8, 0, "o.tif", "", OIIO::TypeDesc::UINT8, 8},
      {"sixteen.png", OIIO::TypeDesc::UINT16, 0, "o.png", "", OIIO::TypeDesc::UINT16, 16},
      {"half.exr", OIIO::TypeDesc::HALF, 0, "o.dpx", "", OIIO::TypeDesc::UINT16, 16},  // DPX holds no half
      {"ten.dpx", OIIO::TypeDesc::UINT16, 10, "o.exr", "", OIIO::TypeDesc::FLOAT, 32},
      {"float.exr", OIIO::TypeDesc::FLOAT, 0, "o.exr", "--depth half", OIIO::TypeDesc::HALF, 16},
      {"half.exr", OIIO::TypeDesc::HALF, 0, "o.dpx", "--depth 12", OIIO::TypeDesc::UINT16, 12},
      {"half.exr", OIIO::TypeDesc::HALF, 0, "o.dpx", "--depth 10", OIIO::TypeDesc::UINT16, 10},
      {"eight.png", OIIO::TypeDesc::UINT8, 0, "o.tif", "--depth 16", OIIO::TypeDesc::UINT16, 16},
      {"ten.dpx", OIIO::TypeDesc::UINT16, 10, "o.png", "--depth 8", OIIO::TypeDesc::UINT8, 8},
  };
  for (const auto& c : cases) {
    const std::string in = path(c.input), out = path(c.output);
    // Both files are removed so that an earlier case's output cannot pass this case's checks.
    fs::remove(in);
    fs::remove(out);
    writeStored(in, c.inType, c.inBits);
    // The input is read back after writing, so source already carries the input's own
    // quantisation.
    const std::vector<float> source = pixelsOf(in);
    const CommandRun r = emulsa("render " + std::string(c.option) + b + in + " " + out);
    const std::string which = std::string(c.input) + " -> " + c.output + " " + c.option;
    ASSERT_EQ(r.exitCode, 0) << which << "\n" << r.err;
    const StoredDepth d = storedDepth(out);
    EXPECT_EQ(d.type, c.outType) << which;
    EXPECT_EQ(d.bits, c.outBits) << which;
    // The effect inverts: each value is 1 - the input's, within the
    // output's quantisation (and the input's, already in source).
    const std::vector<float> result = pixelsOf(out);
    ASSERT_EQ(result.size(), source.size()) << which;
    // The tolerance is half a step of the output's integer range plus slack. At 10 bits that is
    // 0.5/1023 ≈ 0.000489 + 1e-6; at 8 bits it is 0.5/255 ≈ 0.00196. Float allows 1e-6 and half
    // 1e-3.
    const double step = c.outType == OIIO::TypeDesc::FLOAT ? 1e-6
                        : c.outType == OIIO::TypeDesc::HALF ? 1e-3
                                                            : 0.5 / double((1 << c.outBits) - 1) + 1e-6;
    // JPEG input is lossy, so its case checks only the stored depth and skips the pixel loop.
    const bool lossy = std::string(c.input).ends_with(".jpg");
    for (size_t i = 0; i < source.size() && !lossy; ++i)
      ASSERT_NEAR(result[i], 1.0f - source[i], step) << which << " value " << i;
  }
}

TEST_F(CliOutputTest, DepthsAFormatCannotHoldAreRefusedBeforeAnyWork) {
  writeImage(path("in.exr"), sample());
  const struct {
    std::string args;
    const char* says;
  } cases[] = {
      {"--depth 16 " + path("in.exr") + " " + path("o.exr"), "--depth 16 cannot be written to o.exr (its format holds half or float)"},
      {"--depth half " + path("in.exr") + " " + path("o.png"), "--depth half cannot be written to o.png (its format holds 8 or 16)"},
      {"--depth 10 " + path("in.exr") + " " + path("o.jpg"), "(its format holds 8)"},
      {"--depth 9 " + path("in.exr") + " " + path("o.exr"), "bad depth '9' (expected 8, 10, 12, 16, half or float)"},
  };
  // Each refusal must exit with 2 and print exactly one stderr line containing the expected text.
  // No output of any of the three names may exist, which shows the check runs before any file is
  // written.
  for (const auto& c : cases) {
    const CommandRun r = emulsa("render" + b + c.args);
    EXPECT_EQ(r.exitCode, 2) << c.args;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << "\n" << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    for (const char* o : {"o.exr", "o.png", "o.jpg"}) EXPECT_FALSE(fs::exists(path(o))) << c.args;
  }
}

// The frame comes from digits set apart by '.' or '_' in the input name. --time overrides it, and
// a name with no such digits gives frame 0. The output pattern's #### then pads the frame to four
// digits.
TEST_F(CliOutputTest, ASingleFileRendersAtTheFrameItsNameCarries) {
  const struct {
    const char* input;
    const char* option;
    const char* output;
    const char* time;
  } cases[] = {
      {"shot.0007.exr", "", "out.0007.exr", "time=7 "},
      {"shot_0012.exr", "", "out.0012.exr", "time=12 "},
      {"shot.0007.exr", "--time 3", "out.0003.exr", "time=3 "},  // --time still decides
      {"plain.exr", "", "out.0000.exr", "time=0 "},
      {"v2.exr", "", "out.0000.exr", "time=0 "},  // digits not set apart are no frame number
  };
  for (const auto& c : cases) {
    // The output folder is recreated for each case, so the existence check sees only this case's
    // file.
    fs::remove_all(dir / "o");
    fs::create_directories(dir / "o");
    writeImage(path(c.input), sample());
    const CommandRun r = emulsa("render --verbose " + std::string(c.option) + b + path(c.input) + " " +
                                path("o/out.####.exr"));
    ASSERT_EQ(r.exitCode, 0) << c.input << "\n" << r.err;
    EXPECT_TRUE(fs::exists(path(std::string("o/") + c.output))) << c.input << " " << c.option;
    EXPECT_NE(r.err.find(c.time), std::string::npos) << c.input << "\n" << r.err;
    // The frame number in the progress line is a whole number.
    const std::string frame = std::string("frame ") + (std::string(c.time).substr(5, std::string(c.time).size() - 6)) + " ";
    EXPECT_NE(r.err.find(frame), std::string::npos) << frame << "\n" << r.err;
  }
}

TEST_F(CliOutputTest, OutputsRecordTheSettingsThatMadeThem) {
  writeImage(path("in.exr"), sample());
  // Where each format keeps the record (and the program that wrote it).
  const struct {
    const char* output;
    const char* attribute;
  } cases[] = {
      {"o.exr", "emulsa:settings"}, {"o.png", "emulsa:settings"}, {"o.tif", "DocumentName"},
      {"o.dpx", "dpx:UserData"},    {"o.jpg", "Exif:ImageHistory"},
  };
  for (const auto& c : cases) {
    // channels is given as "red" and must be recorded as its option label "Red". Parameters not
    // set (leak, invertAlpha, inputSpace) are recorded too, with their defaults.
    const CommandRun r =
        emulsa("render --set amount=0.25 --set channels=red" + b + path("in.exr") + " " + path(c.output));
    ASSERT_EQ(r.exitCode, 0) << c.output << "\n" << r.err;
    const std::string record = attributeOf(path(c.output), c.attribute);
    for (const char* part : {"{\"effect\":\"org.emulsa.test.invert\",\"version\":\"1.2\",\"context\":\"filter\"",
                             "\"amount\":0.25", "\"channels\":\"Red\"", "\"leak\":false", "\"invertAlpha\":false",
                             "\"inputSpace\":\"\"", ",\"emulsa\":\""})
      EXPECT_NE(record.find(part), std::string::npos) << c.output << ": " << part << " in\n" << record;
    // note is read-only in the params listing, so it must not appear among the recorded settings.
    EXPECT_EQ(record.find("\"note\""), std::string::npos) << "read-only: the effect's own, not a setting";
    EXPECT_EQ(record.back(), '}') << record;
    // rfind at position 0 is a prefix test: Software must begin with "emulsa ".
    EXPECT_EQ(attributeOf(path(c.output), "Software").rfind("emulsa ", 0), 0u) << c.output;
  }
}

TEST_F(CliOutputTest, SkipExistingRendersAgainFramesMadeWithOtherSettingsAndSaysHowMany) {
  for (int f = 1; f <= 3; ++f) writeImage(path("in.000" + std::to_string(f) + ".exr"), sample());
  const std::string seq = path("in.####.exr") + " " + path("out.####.exr");
  // The first run renders all three frames with amount=1, and these become the recorded settings.
  ASSERT_EQ(emulsa("render --set amount=1" + b + seq).exitCode, 0);
  const std::string before = slurp(path("out.0002.exr"));

  // Same settings (spelt differently: the same option in another case): nothing to do.
  CommandRun r = emulsa("render --skip-existing --set amount=1 --set channels=rgb" + b + seq);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // channels=rgb names the default RGB option in another case, so the settings match and all three
  // frames count as complete; the unchanged bytes of frame 2 confirm it.
  EXPECT_NE(r.err.find("emulsa: 3 frames, 3 already complete, 0 to render\n"), std::string::npos) << r.err;
  EXPECT_EQ(slurp(path("out.0002.exr")), before);

  // Another look: every frame is made again, and the line says why.
  fs::remove(path("out.0003.exr"));
  // Frames 1 and 2 were made with amount=1 and frame 3 is missing, so all three are rendered, two
  // of them because their settings differ.
  r = emulsa("render --skip-existing --set amount=0" + b + seq);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("emulsa: 3 frames, 0 already complete, 3 to render (2 of them made with other settings before)\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 4) << r.err;  // the line and a line per frame
  const std::vector<float> in = pixelsOf(path("in.0002.exr")), out = pixelsOf(path("out.0002.exr"));
  ASSERT_EQ(in.size(), out.size());
  for (size_t i = 0; i < in.size(); ++i) EXPECT_NEAR(out[i], in[i], 1e-6) << i;  // amount 0: unchanged
  // The trailing comma makes the search match the value 0 alone, not 0.25 or 0.5.
  EXPECT_NE(attributeOf(path("out.0002.exr"), "emulsa:settings").find("\"amount\":0,"), std::string::npos);

  // A frame that records nothing (another program's) is kept: nothing says it differs.
  writeImage(path("out.0001.exr"), sample());
  const std::string foreign = slurp(path("out.0001.exr"));
  r = emulsa("render --skip-existing --set amount=0" + b + seq);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("3 already complete, 0 to render\n"), std::string::npos) << r.err;
  EXPECT_EQ(slurp(path("out.0001.exr")), foreign);

  // A single file says the same in its own words.
  writeImage(path("still.exr"), sample());
  ASSERT_EQ(emulsa("render" + b + path("still.exr") + " " + path("done.exr")).exitCode, 0);
  // The second run uses the same default settings as the first, so done.exr counts as complete.
  r = emulsa("render --skip-existing" + b + path("still.exr") + " " + path("done.exr"));
  EXPECT_NE(r.err.find("done.exr is complete; nothing to render"), std::string::npos) << r.err;
  // A changed amount re-renders the still, and its record then holds 0.5.
  r = emulsa("render --skip-existing --set amount=0.5" + b + path("still.exr") + " " + path("done.exr"));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("done.exr was made with other settings; rendering it again"), std::string::npos) << r.err;
  EXPECT_NE(attributeOf(path("done.exr"), "emulsa:settings").find("\"amount\":0.5,"), std::string::npos);
}

TEST_F(CliOutputTest, APhotoRenderedIntoTiffIsTheSameDisplayFileAsIntoPng) {
  writeStored(path("photo.jpg"), OIIO::TypeDesc::UINT8);
  // The film bundle is named here instead of b, with printStock=reversal; the same input and look
  // go to each output below.
  const std::string look = " --set printStock=reversal --bundle '" + film + "' " + path("photo.jpg") + " ";
  for (const char* out : {"g.png", "g.tif"}) {
    const CommandRun r = emulsa("render" + look + path(out));
    ASSERT_EQ(r.exitCode, 0) << out << "\n" << r.err;
    EXPECT_EQ(storedDepth(path(out)).type, OIIO::TypeDesc::UINT8) << out;
  }
  // The same 8-bit display values (the film look's sRGB), not float log.
  EXPECT_EQ(pixelsOf(path("g.tif")), pixelsOf(path("g.png")));
  EXPECT_EQ(attributeOf(path("g.tif"), "ImageDescription"), "colour space: sRGB");
  // Float TIFF stated as sRGB is written too (and reads back).
  const CommandRun r = emulsa("render --depth float --output-space sRGB" + look + path("f.tif"));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(storedDepth(path("f.tif")).type, OIIO::TypeDesc::FLOAT);
}

}  // namespace
