// emulsa render reads the next frame and writes the previous one while the
// plug-in renders: a failure in any of the three stops the run at the first
// failing frame, with one line, every frame before it written and nothing
// of the frames after it; the outputs are those of frames rendered one at a
// time; --compression picks the output's compression.
#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "CliFixture.h"

using namespace emulsa_test;

namespace {

struct CliPipelineTest : CliTest {
  std::string b() const { return " --bundle '" + invert + "' "; }

  static std::string numbered(const std::string& stem, long frame, const std::string& ext = "exr") {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%04ld", frame);
    return stem + "." + digits + "." + ext;
  }

  // A w x h frame of noise, different for every seed.
  static RgbaImage noise(int w, int h, uint32_t seed) {
    RgbaImage image;
    image.bounds = {0, 0, w, h};
    image.pixels.resize(size_t(w) * size_t(h) * 4);
    uint32_t state = seed * 2654435761u + 1u;
    for (size_t i = 0; i < image.pixels.size(); ++i)
      image.pixels[i] = i % 4 == 3 ? 1.0f : float((state = state * 1664525u + 1013904223u) >> 8) / float(1u << 24);
    return image;
  }

  // Which of frames 1..count exist as outputs.
  std::vector<long> written(const std::string& stem, long count) {
    std::vector<long> frames;
    for (long f = 1; f <= count; ++f)
      if (fs::exists(path(numbered(stem, f)))) frames.push_back(f);
    return frames;
  }

  std::vector<std::string> leftovers() {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
      if (entry.path().filename().string().find(".emulsa-") != std::string::npos)
        found.push_back(entry.path().filename().string());
    return found;
  }

  // Runs a shell command line with stderr captured.
  CommandRun shell(const std::string& command) {
    const std::string cmd = command + " 2>'" + path("stderr") + "'";
    const int status = std::system(cmd.c_str());
    CommandRun r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = slurp(path("stderr"));
    return r;
  }

  void expectOneLine(const CommandRun& r, int exitCode, const std::string& mentions) {
    EXPECT_EQ(r.exitCode, exitCode) << r.err;
    EXPECT_NE(r.err.find(mentions), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.rfind("emulsa: ", 0), 0u) << r.err;
  }

  // Each frame of in.####.exr rendered by a run of its own (nothing
  // overlaps), into single.####.exr.
  void renderOneByOne(const std::string& options, long count) {
    for (long f = 1; f <= count; ++f) {
      const CommandRun r = emulsa("render --quiet --frames " + std::to_string(f) + " " + options + " " +
                                  path("in.####.exr") + " " + path("single.####.exr"));
      ASSERT_EQ(r.exitCode, 0) << r.err;
    }
  }
};

// A sequence rendered in one run (reading, rendering and writing
// overlapping) gives the same files, byte for byte, as its frames rendered
// one per run; also through the film look, whose grain changes every frame.
TEST_F(CliPipelineTest, OverlappedRenderWritesTheFilesOfFramesRenderedOneAtATime) {
  const long count = 5;
  for (long f = 1; f <= count; ++f) writeImage(path(numbered("in", f)), noise(37, 23, uint32_t(f)));
  for (const std::string& options : {b(), std::string(" --set grain=0.8 --set weave=0.5 ")}) {
    const CommandRun whole = emulsa("render --quiet" + options + path("in.####.exr") + " " + path("whole.####.exr"));
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    renderOneByOne(options, count);
    for (long f = 1; f <= count; ++f)
      EXPECT_EQ(slurp(path(numbered("whole", f))), slurp(path(numbered("single", f)))) << options << " frame " << f;
    EXPECT_NE(slurp(path(numbered("whole", 1))), slurp(path(numbered("whole", 2))));
  }
}

// Frame 3 cannot be read (it is read while frame 2 renders): frames 1 and 2
// are still written, then the run stops with frame 3's error.
TEST_F(CliPipelineTest, UnreadableFrameStopsTheRunAfterTheFramesBeforeIt) {
  for (long f = 1; f <= 5; ++f) writeImage(path(numbered("in", f)), noise(64, 32, uint32_t(f)));
  const std::string good = slurp(path(numbered("in", 3)));
  std::ofstream(path(numbered("in", 3)), std::ios::binary | std::ios::trunc) << good.substr(0, good.size() / 2);
  const CommandRun r = emulsa("render --quiet" + b() + path("in.####.exr") + " " + path("out.####.exr"));
  expectOneLine(r, 4, "cannot read " + path(numbered("in", 3)));
  EXPECT_EQ(written("out", 5), (std::vector<long>{1, 2}));
  for (long f : {1, 2}) EXPECT_NO_THROW(readImage(path(numbered("out", f)))) << f;
  EXPECT_TRUE(leftovers().empty());
}

// The plug-in refuses frame 3 (too big for its memory budget) while frame 2
// is being written: frame 2 is finished, nothing of frames 3 to 5 appears.
TEST_F(CliPipelineTest, RenderFailureStopsTheRunAfterTheFramesBeforeIt) {
  for (long f = 1; f <= 5; ++f) writeImage(path(numbered("in", f)), noise(f == 3 ? 512 : 24, f == 3 ? 512 : 16, 1));
  const CommandRun r = shell("EMULSA_MEMORY_BUDGET=2M EMULSA_BUNDLE= '" EMULSA_EXE "' render --quiet " +
                             path("in.####.exr") + " " + path("out.####.exr"));
  expectOneLine(r, 6, "render of " + path(numbered("in", 3)) + " failed");
  EXPECT_EQ(written("out", 5), (std::vector<long>{1, 2}));
  EXPECT_TRUE(leftovers().empty());
}

// --verbose says which budget the film look will read from the environment,
// in every spelling, and that a setting which is not a size leaves 8 GiB.
TEST_F(CliPipelineTest, VerboseReportsTheFilmLooksMemoryBudget) {
  writeImage(path("in.exr"), noise(8, 8, 1));
  const struct {
    const char* setting;
    const char* says;
  } cases[] = {{"EMULSA_MEMORY_BUDGET=50MiB", "the film look's budget is 52428800 bytes"},
               {"EMULSA_MEMORY_BUDGET=0.5G", "the film look's budget is 536870912 bytes"},
               {"EMULSA_MEMORY_BUDGET=lots", "'lots' is not a size (like 2G or 512MiB): the film look's budget is 8 GiB"},
               {"EMULSA_MEMORY_BUDGET=", "EMULSA_MEMORY_BUDGET unset: the film look's budget is 8 GiB"}};
  for (const auto& c : cases) {
    const CommandRun r = shell(std::string(c.setting) + " EMULSA_BUNDLE= '" EMULSA_EXE "' render --quiet --verbose " +
                               path("in.exr") + " " + path("out.exr") + " >/dev/null");
    EXPECT_EQ(r.exitCode, 0) << c.setting << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.setting << ": " << r.err;
  }
}

// Frame 2 is too big for the file-size limit, so its write fails while
// frame 3 renders: the run stops with one line about frame 2, frame 1 stays
// and frame 3 is never written.
TEST_F(CliPipelineTest, WriteFailureStopsTheRunWithOneLine) {
  for (long f = 1; f <= 4; ++f) writeImage(path(numbered("in", f)), noise(f == 2 ? 256 : 8, f == 2 ? 256 : 8, uint32_t(f)));
  fs::create_directories(path("out"));
  // Limit files to 200 KiB; the signal a larger write raises is ignored, so
  // the write fails instead.
  const CommandRun r = shell("trap '' XFSZ; ulimit -f 400; EMULSA_BUNDLE= exec '" EMULSA_EXE "' render --quiet" + b() +
                             " --compression none " + path("in.####.exr") + " " + path("out/o.####.exr"));
  expectOneLine(r, 4, "cannot write " + path("out/" + numbered("o", 2)));
  std::vector<long> frames;
  for (long f = 1; f <= 4; ++f)
    if (fs::exists(path("out/" + numbered("o", f)))) frames.push_back(f);
  EXPECT_EQ(frames, (std::vector<long>{1}));
  EXPECT_TRUE(leftovers().empty());
}

std::string compressionOf(const std::string& file) {
  auto in = OIIO::ImageInput::open(file);
  return in ? in->spec().get_string_attribute("compression") : "(unreadable)";
}

// The compression asked for is the one in the file; lossless ones keep the
// pixels exactly; the default is rle for EXR and none for TIFF.
TEST_F(CliPipelineTest, CompressionIsTheOneAskedForAndLosslessOnesKeepThePixels) {
  writeImage(path("in.exr"), noise(40, 30, 7));
  ASSERT_EQ(emulsa("render" + b() + " --compression none " + path("in.exr") + " " + path("plain.exr")).exitCode, 0);
  const RgbaImage plain = readImage(path("plain.exr"));
  const struct {
    const char* options;
    const char* output;
    const char* expected;
    bool lossless;
  } cases[] = {
      {"", "default.exr", "none", true},
      {"--compression zip", "zip.exr", "zip", true},
      {"--compression zips", "zips.exr", "zips", true},
      {"--compression piz", "piz.exr", "piz", true},
      {"--compression rle", "rle.exr", "rle", true},
      {"--compression dwaa", "dwaa.exr", "dwaa", false},
      {"", "default.tif", "none", true},
      {"--compression lzw", "lzw.tif", "lzw", true},
      {"--compression zip", "zip.tiff", "zip", true},
  };
  for (const auto& c : cases) {
    const CommandRun r = emulsa("render" + b() + c.options + " " + path("in.exr") + " " + path(c.output));
    ASSERT_EQ(r.exitCode, 0) << c.output << ": " << r.err;
    EXPECT_EQ(compressionOf(path(c.output)), c.expected) << c.output;
    const RgbaImage out = readImage(path(c.output));
    if (c.lossless) EXPECT_EQ(out.pixels, plain.pixels) << c.output;
    else EXPECT_NE(out.pixels, plain.pixels) << c.output;
  }
}

TEST_F(CliPipelineTest, CompressionTheFormatDoesNotOfferIsRefusedBeforeAnyWork) {
  writeImage(path("in.exr"), noise(8, 8, 1));
  const struct {
    const char* options;
    const char* output;
    const char* mentions;
  } cases[] = {
      {"--compression zap", "o.exr", "unknown EXR compression 'zap' (expected one of none, rle, zips, zip, piz"},
      {"--compression piz", "o.tif", "unknown TIFF compression 'piz' (expected one of none, lzw, zip, packbits)"},
      {"--compression ZIP", "o.exr", "unknown EXR compression 'ZIP'"},
      {"--compression zip", "o.png", "--compression applies to EXR and TIFF output only, not to o.png"},
      {"--compression", "o.exr", "--compression needs a value"},
  };
  for (const auto& c : cases) {
    const CommandRun r = emulsa("render" + b() + path("in.exr") + " " + path(c.output) + " " + c.options);
    expectOneLine(r, 2, c.mentions);
    EXPECT_FALSE(fs::exists(path(c.output))) << c.options;
  }
}

}  // namespace
