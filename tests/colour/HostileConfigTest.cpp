// Colour configs that would hang, exhaust memory or overflow the stack
// inside OpenColorIO (reference cycles, pipes and devices as files, LUT
// files beyond the memory limit), given every way a config is given: each
// is refused with one line and exit status 2 before the library touches it,
// and nothing is written. Also export-lut's output: a pipe at its name is
// never replaced, and names up to the file-name limit are written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include "CliFixture.h"
#include "ImageFiles.h"

using namespace emulsa::host;
using namespace emulsa_test;

namespace {

// A config with a scene-linear space, a display, and the colour spaces
// given (YAML list items).
std::string configWith(const std::string& spaces, const std::string& extra = "") {
  return "ocio_profile_version: 2.1\nsearch_path: .\n"
         "roles:\n  default: lin\n  scene_linear: lin\n"
         "displays:\n  screen:\n    - !<View> {name: Plain, colorspace: lin}\n" +
         extra +
         "colorspaces:\n"
         "  - !<ColorSpace>\n    name: lin\n" +
         spaces;
}

std::string fileSpace(const std::string& name, const std::string& src) {
  return "  - !<ColorSpace>\n    name: " + name + "\n    to_scene_reference: !<FileTransform> {src: " + src +
         ", interpolation: linear}\n";
}

struct HostileConfigTest : CliTest {
  std::string b() const { return " --bundle '" + invert + "' "; }

  void writeText(const std::string& name, const std::string& text) { std::ofstream(path(name)) << text; }

  // An spi1d LUT of n entries (about 30 bytes each).
  void writeLut(const std::string& name, int n) {
    std::ofstream out(path(name));
    out << "Version 1\nFrom 0.0 1.0\nLength " << n << "\nComponents 3\n{\n";
    for (int i = 0; i < n; ++i) {
      const double x = double(i) / double(n - 1);
      out << x << " " << x << " " << x << "\n";
    }
    out << "}\n";
  }
};

TEST_F(HostileConfigTest, CyclesPipesAndDevicesAreRefusedBeforeTheLibraryUsesThem) {
  writeImage(path("in.exr"), sample());
  ASSERT_EQ(mkfifo(path("fifo.cube").c_str(), 0644), 0);
  ASSERT_EQ(mkfifo(path("fifo.ocio").c_str(), 0644), 0);
  writeText("self.ocio", configWith("  - !<ColorSpace>\n    name: Loop\n"
                                    "    to_scene_reference: !<ColorSpaceTransform> {src: Loop, dst: lin}\n"));
  writeText("look.ocio", configWith("  - !<ColorSpace>\n    name: A\n"
                                    "    to_scene_reference: !<LookTransform> {src: lin, dst: lin, looks: +L}\n",
                                    "looks:\n  - !<Look>\n    name: L\n    process_space: A\n"
                                    "    transform: !<ExponentTransform> {value: [2, 2, 2, 1]}\n"));
  writeText("named.ocio", configWith("  - !<ColorSpace>\n    name: B\n    to_scene_reference: !<GroupTransform>\n"
                                     "      children:\n        - !<MatrixTransform> {}\n"
                                     "        - !<ColorSpaceTransform> {src: lin, dst: N}\n",
                                     "named_transforms:\n  - !<NamedTransform>\n    name: N\n"
                                     "    transform: !<ColorSpaceTransform> {src: B, dst: lin}\n"));
  writeText("zero.ocio", configWith(fileSpace("Bad", "/dev/zero")));
  writeText("fifolut.ocio", configWith(fileSpace("Bad", "fifo.cube")));
  // Options, then the files of the command.
  const auto render = [&](const std::string& options) {
    return "render" + b() + options + " " + path("in.exr") + " " + path("out.exr");
  };
  const auto lut = [&](const std::string& options) { return "export-lut" + b() + options + " " + path("out.cube"); };
  const std::string self = " --colorconfig " + path("self.ocio");
  const struct {
    std::string args;
    std::string environment;  // for $OCIO
    const char* mentions;
  } cases[] = {
      {render(self + " --input-space Loop"), "", "reference cycle colour space 'Loop' -> colour space 'Loop'"},
      {render(self + " --output-space Loop"), "", "reference cycle colour space 'Loop' -> colour space 'Loop'"},
      {render("--input-space Loop"), "OCIO=" + path("self.ocio"), "reference cycle colour space 'Loop'"},
      {lut(self + " --input-space Loop"), "", "reference cycle colour space 'Loop'"},
      {render("--colorconfig " + path("look.ocio") + " --input-space A"), "",
       "reference cycle colour space 'A' -> look 'L' -> colour space 'A'"},
      {render("--colorconfig " + path("named.ocio") + " --input-space B"), "",
       "reference cycle colour space 'B' -> named transform 'N' -> colour space 'B'"},
      {render("--colorconfig " + path("zero.ocio") + " --input-space Bad"), "",
       "the file /dev/zero of colour space 'Bad' is not a regular file"},
      {render("--colorconfig " + path("fifolut.ocio") + " --input-space Bad"), "",
       "fifo.cube of colour space 'Bad' is not a regular file"},
      {lut("--colorconfig " + path("fifolut.ocio")), "", "fifo.cube of colour space 'Bad' is not a regular file"},
      {render("--colorconfig " + path("fifo.ocio")), "", "fifo.ocio: not a regular file"},
      {lut("--colorconfig " + path("fifo.ocio")), "", "fifo.ocio: not a regular file"},
      {render(""), "OCIO=" + path("fifo.ocio"), "fifo.ocio: not a regular file"},
      {render("--colorconfig /dev/zero"), "", "/dev/zero: not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    // A run that blocks on a pipe is ended (status 124) instead of hanging
    // the test.
    const CommandRun r = emulsa(c.args, c.environment + " timeout 60");
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find(c.mentions), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(fs::exists(path("out.exr")));
    EXPECT_FALSE(fs::exists(path("out.cube")));
  }
}

// What OpenColorIO loads counts against --memory-limit: the LUT files a
// conversion reads, at the most the library was measured to need for a file
// of their size, before it reads them.
TEST_F(HostileConfigTest, LutFilesCountAgainstTheMemoryLimit) {
  writeImage(path("in.exr"), sample());
  writeLut("big.spi1d", 40000);  // about 1 MiB: 40 MiB counted
  writeText("big.ocio", configWith(fileSpace("Big", "big.spi1d")));
  const std::string args =
      " --colorconfig " + path("big.ocio") + " --input-space Big" + b() + path("in.exr") + " " + path("out.exr");
  const CommandRun refused = emulsa("render --memory-limit 32M" + args);
  EXPECT_EQ(refused.exitCode, 2) << refused.err;
  EXPECT_NE(refused.err.find("more than the memory limit of 32 MiB"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("big.spi1d"), std::string::npos) << refused.err;
  EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
  EXPECT_FALSE(fs::exists(path("out.exr")));
  // Within the limit the same conversion runs; a space that reads no file
  // is not held back by the big one.
  const CommandRun rendered = emulsa("render --memory-limit 256M" + args);
  EXPECT_EQ(rendered.exitCode, 0) << rendered.err;
  const CommandRun plain = emulsa("render --memory-limit 32M --colorconfig " + path("big.ocio") + " --input-space lin" +
                                  b() + path("in.exr") + " " + path("plain.exr"));
  EXPECT_EQ(plain.exitCode, 0) << plain.err;
}

TEST_F(HostileConfigTest, ExportLutNeverReplacesAPipeAndTakesLongNames) {
  ASSERT_EQ(mkfifo(path("pipe.cube").c_str(), 0644), 0);
  const CommandRun r = emulsa("export-lut" + b() + path("pipe.cube"), "timeout 60");
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_NE(r.err.find("is not a regular file"), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  struct stat st {};
  ASSERT_EQ(stat(path("pipe.cube").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  // 250 bytes: the hidden file it is written to first still fits.
  const std::string longName = std::string(245, 'c') + ".cube";
  const CommandRun written = emulsa("export-lut" + b() + path(longName));
  EXPECT_EQ(written.exitCode, 0) << written.err;
  EXPECT_NE(slurp(path(longName)).find("LUT_3D_SIZE 33"), std::string::npos);
  for (const auto& entry : fs::directory_iterator(dir))
    EXPECT_EQ(entry.path().filename().string().find(".emulsa-"), std::string::npos) << entry.path();
}

}  // namespace
