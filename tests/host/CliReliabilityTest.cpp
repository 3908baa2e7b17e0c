// The command-line host where the machine around it misbehaves: a disk that
// fills during a JPEG sequence, output names at the file-name limit, signals
// the caller ignored, frame numbers of seven digits and frames millions of
// pixels wide. Each through the emulsa executable, checking the exit status,
// the one-line message and what is on disk afterwards.
#include <OpenImageIO/imageio.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fstream>
#include <thread>

#include "CliFixture.h"

using namespace emulsa_test;
namespace OIIO = OpenImageIO_v2_4;

namespace {

struct CliReliabilityTest : CliTest {
  std::string b() const { return " --bundle '" + invert + "' "; }

  void expectOneLine(const CommandRun& r, int status, const std::string& mentions, const std::string& what) {
    EXPECT_EQ(r.exitCode, status) << what << "\nstderr: " << r.err;
    EXPECT_NE(r.err.find(mentions), std::string::npos) << what << "\nstderr: " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << what << "\nstderr: " << r.err;
    EXPECT_EQ(r.err.rfind("emulsa: ", 0), 0u) << what << "\nstderr: " << r.err;
  }

  // Runs emulsa in a child process of its own, with the exit status and the
  // largest resident memory it had.
  struct Measured {
    int exitCode = -1;
    long maxRssKiB = 0;
    std::string err;
  };
  Measured measured(const std::string& args) {
    const std::string cmd = "exec '" EMULSA_EXE "' " + args + " 2>'" + path("stderr") + "'";
    const pid_t child = fork();
    if (child == 0) {
      execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    Measured m;
    int status = 0;
    struct rusage usage {};
    if (child > 0 && wait4(child, &status, 0, &usage) == child) {
      m.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      m.maxRssKiB = usage.ru_maxrss;
    }
    m.err = slurp(path("stderr"));
    return m;
  }
};

// Noise, so that no format compresses it into the space left on a small disk.
RgbaImage noise(int w, int h, uint32_t seed) {
  RgbaImage image;
  image.bounds = {0, 0, w, h};
  image.pixels.resize(size_t(w) * size_t(h) * 4);
  for (float& v : image.pixels) v = float((seed = seed * 1664525u + 1013904223u) >> 8) / float(1u << 24);
  return image;
}

// A small file system of its own, unmounted at the end; empty when it cannot
// be mounted (not root).
struct SmallDisk {
  fs::path at;
  bool mounted = false;
  SmallDisk(const fs::path& where, const char* size) : at(where) {
    fs::create_directories(at);
    mounted = mount("tmpfs", at.c_str(), "tmpfs", 0, size) == 0;
  }
  ~SmallDisk() {
    if (mounted) umount(at.c_str());
  }
};

// The JPEG library ends the process when a write fails: the host hands it
// a file whose failures it never sees, so a full disk during a sequence is
// one line and the image-file status, the frames before stay whole and no
// temporary file is left.
TEST_F(CliReliabilityTest, FullDiskDuringAJpegSequenceIsOneLineAndLeavesNoTemporaryFile) {
  const SmallDisk disk(dir / "full", "size=64k");
  if (!disk.mounted) GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): full-disk cases not run";
  const int frames = 8;
  for (int f = 1; f <= frames; ++f) writeImage(path("in." + std::to_string(f) + ".png"), noise(96, 96, uint32_t(f)));
  const CommandRun r = emulsa("render --quiet" + b() + path("in.#.png") + " " + (disk.at / "out.#.jpg").string());
  expectOneLine(r, 4, "no space left on device", "jpeg sequence");
  EXPECT_TRUE(leftovers(disk.at).empty());
  int written = 0;
  for (int f = 1; f <= frames; ++f) {
    const fs::path out = disk.at / ("out." + std::to_string(f) + ".jpg");
    if (!fs::exists(out)) continue;
    ++written;
    EXPECT_EQ(written, f) << "frame " << f << " written after a frame that failed";
    const RgbaImage back = readImage(out.string());
    EXPECT_EQ(back.width(), 96) << out;
  }
  EXPECT_GE(written, 1);
  EXPECT_LT(written, frames) << "the disk did not fill";
}

// Every format (those whose writer takes a proxy and those that open the
// file themselves) on a disk too small for the frame: one line, exit 4, the
// previous output kept, no temporary file.
TEST_F(CliReliabilityTest, FullDiskIsOneLineForEveryFormat) {
  const SmallDisk disk(dir / "full", "size=64k");
  if (!disk.mounted) GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): full-disk cases not run";
  writeImage(path("noise.png"), noise(256, 256, 7));
  for (const char* ext : {"jpg", "jp2", "hdr", "ppm", "sgi", "rla", "gif", "fits"}) {
    const std::string out = (disk.at / (std::string("out.") + ext)).string();
    std::ofstream(out) << "previous";
    const CommandRun r = emulsa("render --quiet" + b() + path("noise.png") + " " + out);
    expectOneLine(r, 4, "no space left on device", ext);
    EXPECT_EQ(slurp(out), "previous") << ext;
    EXPECT_TRUE(leftovers(disk.at).empty()) << ext;
    fs::remove(out);
  }
}

// The hidden temporary name has a fixed length: any output name the file
// system takes (up to 255 bytes) can be written; partial files are never
// taken for frames, neither as inputs found on disk nor as outputs by
// --skip-existing.
TEST_F(CliReliabilityTest, OutputNamesUpToTheFileNameLimitAreWritten) {
  const std::string longStem(246, 'n');  // with ".exr" 250 bytes; "." + "####" + ".exr" 255
  fs::create_directories(dir / "in");
  fs::create_directories(dir / "out");
  for (int f = 1; f <= 3; ++f) writeImage(path("in/000" + std::to_string(f) + ".exr"), noise(8, 6, uint32_t(f)));
  const struct {
    std::string input, output;
    std::vector<std::string> written;
  } cases[] = {
      {path("in/0001.exr"), path("out/" + longStem + ".exr"), {longStem + ".exr"}},
      {path("in/0001.exr"), path("out/" + longStem.substr(0, 245) + ".tiff"), {longStem.substr(0, 245) + ".tiff"}},
      {path("in/####.exr"), path("out/" + longStem + ".####.exr"),
       {longStem + ".0001.exr", longStem + ".0002.exr", longStem + ".0003.exr"}},
  };
  for (const auto& c : cases) {
    const CommandRun r = emulsa("render --quiet" + b() + c.input + " " + c.output);
    EXPECT_EQ(r.exitCode, 0) << c.output << "\n" << r.err;
    for (const std::string& name : c.written) {
      ASSERT_LE(name.size(), 255u);
      EXPECT_NO_THROW(readImage(path("out/" + name))) << name;
    }
    EXPECT_TRUE(leftovers(dir / "out").empty()) << c.output;
  }
  // Partial files a killed render left beside inputs and outputs.
  for (const char* folder : {"in", "out"})
    std::ofstream(path(std::string(folder) + "/.emulsa-0123456789abcdef.partial.exr")) << "x";
  fs::remove(path("out/" + longStem + ".0002.exr"));
  const CommandRun r = emulsa("render --skip-existing" + b() + path("in/####.exr") + " " +
                              path("out/" + longStem + ".####.exr"));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("3 frames, 2 already complete, 1 to render"), std::string::npos) << r.err;
  EXPECT_NO_THROW(readImage(path("out/" + longStem + ".0002.exr")));
}

// Started with a signal ignored (nohup, a background job of a shell without
// job control), emulsa leaves it ignored: it is never caught, and sending it
// mid-sequence does not stop the render.
TEST_F(CliReliabilityTest, SignalsIgnoredByTheCallerStayIgnored) {
  const int frames = 30;
  for (int f = 1; f <= frames; ++f) {
    char name[32];
    std::snprintf(name, sizeof name, "in.%04d.exr", f);
    writeImage(path(name), noise(f == 1 ? 64 : 512, f == 1 ? 64 : 512, uint32_t(f)));
  }
  for (int signal : {SIGHUP, SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(signal));
    fs::create_directories(dir / "out");
    const std::string cmd = "exec '" EMULSA_EXE "' render --quiet" + b() + path("in.####.exr") + " " +
                            path("out/o.####.exr") + " 2>'" + path("err") + "'";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::signal(signal, SIG_IGN);
      execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // Once the first frame is in place emulsa has set up its handlers.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(path("out/o.0001.exr")) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The kernel's view: the signal is ignored, not caught.
    const std::string status = slurp("/proc/" + std::to_string(child) + "/status");
    const size_t at = status.find("SigIgn:");
    if (at != std::string::npos) {
      const unsigned long long ignored = std::stoull(status.substr(at + 7), nullptr, 16);
      EXPECT_TRUE(ignored >> (signal - 1) & 1) << status.substr(at, 40);
    } else {
      ADD_FAILURE() << "emulsa ended before the first frame was checked";
    }
    kill(child, signal);
    int exit = 0;
    waitpid(child, &exit, 0);
    ASSERT_TRUE(WIFEXITED(exit));
    EXPECT_EQ(WEXITSTATUS(exit), 0) << slurp(path("err"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator{}), frames);
    fs::remove_all(dir / "out");
  }
}

// Frame numbers are written as the integers they are, also from a million on.
TEST_F(CliReliabilityTest, FrameNumbersPrintAsIntegers) {
  for (const char* f : {"0999999", "1000000", "1000001", "1234567"})
    writeImage(path(std::string("in.") + f + ".exr"), noise(4, 4, 1));
  const CommandRun r =
      emulsa("render --frames 999999-1000001,1234567" + b() + path("in.#######.exr") + " " + path("out.#######.exr"));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const char* line : {"frame 999999 (1/4)", "frame 1000000 (2/4)", "frame 1000001 (3/4)", "frame 1234567 (4/4)"})
    EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n" << r.err;
  EXPECT_EQ(r.err.find("e+"), std::string::npos) << r.err;
}

// Files are read in their own pixel types a strip or a group of tiles at a
// time and converted by the host: every layout comes out as the values the
// file holds (the test plug-in inverts them), the right way up.
TEST_F(CliReliabilityTest, EveryPixelLayoutReadsAsTheValuesItHolds) {
  const int w = 300, h = 70;  // tiles and strips that do not divide the frame
  std::vector<float> values(size_t(w) * size_t(h) * 4);
  for (size_t i = 0; i < values.size(); ++i) values[i] = float((i * 7919) % 256) / 255.0f;
  const OIIO::TypeDesc half = OIIO::TypeDesc::HALF, full = OIIO::TypeDesc::FLOAT;
  const struct {
    const char* name;
    OIIO::TypeDesc type;
    std::vector<OIIO::TypeDesc> perChannel;
    int tile;
    float tolerance;
  } cases[] = {
      {"scanline.exr", OIIO::TypeDesc::HALF, {}, 0, 1e-3f},
      {"tiled.exr", OIIO::TypeDesc::FLOAT, {}, 64, 0.0f},
      {"mixed.exr", OIIO::TypeDesc::HALF, {half, full, half, full}, 0, 1e-3f},
      {"mixed-tiled.exr", OIIO::TypeDesc::HALF, {full, half, full, half}, 32, 1e-3f},
      {"eight.png", OIIO::TypeDesc::UINT8, {}, 0, 1e-6f},
      {"sixteen-tiled.tif", OIIO::TypeDesc::UINT16, {}, 16, 1e-6f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OIIO::ImageSpec spec(w, h, 4, c.type);
    spec.channelformats = c.perChannel;
    spec.tile_width = spec.tile_height = c.tile;
    spec.attribute("oiio:UnassociatedAlpha", 1);  // PNG and TIFF store straight colour
    auto out = OIIO::ImageOutput::create(path(c.name));
    ASSERT_TRUE(out && out->open(path(c.name), spec)) << OIIO::geterror();
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, values.data()));
    ASSERT_TRUE(out->close());
    const CommandRun r = emulsa("render --quiet" + b() + path(c.name) + " " + path("out.exr"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The output as written: top row first, RGBA, colour times alpha (EXR).
    // EXR input holds colour times alpha already: straight it is c / alpha,
    // inverted and multiplied again alpha - c.
    const bool associated = fs::path(c.name).extension() == ".exr";
    auto in = OIIO::ImageInput::open(path("out.exr"));
    ASSERT_TRUE(in);
    std::vector<float> got(values.size());
    ASSERT_TRUE(in->read_image(0, 0, 0, 4, OIIO::TypeDesc::FLOAT, got.data()));
    float worst = 0.0f;
    for (size_t p = 0; p < got.size(); p += 4) {
      const float alpha = values[p + 3];
      for (size_t ch = 0; ch < 4; ++ch) {
        const float colour = values[p + ch];
        const float expected = ch == 3       ? alpha
                               : associated ? (alpha == 0.0f ? 0.0f : alpha - colour)
                                            : (1.0f - colour) * alpha;
        worst = std::max(worst, std::fabs(got[p + ch] - expected));
      }
    }
    EXPECT_LE(worst, c.tolerance + 1e-6f);
  }
}

// A half-float EXR a single row high, written as cameras and tools write it.
void writeWideExr(const std::string& file, int width, bool tiled) {
  OIIO::ImageSpec spec(width, 1, 3, OIIO::TypeDesc::HALF);
  spec.attribute("compression", "zip");
  if (tiled) spec.tile_width = spec.tile_height = 64;
  std::vector<float> row(size_t(width) * 3);
  for (size_t i = 0; i < row.size(); ++i) row[i] = float(i % 1000) / 1000.0f;
  auto out = OIIO::ImageOutput::create(file);
  ASSERT_TRUE(out && out->open(file, spec));
  ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, row.data()));
  ASSERT_TRUE(out->close());
}

// Frames millions of pixels wide and one high: the image library is never
// asked for a buffer of many such rows, the memory the host counts includes
// its buffers, and --memory-limit holds for the whole process.
TEST_F(CliReliabilityTest, VeryWideFramesAreReadInBoundedMemory) {
  const struct {
    int width;
    bool tiled;
  } cases[] = {{4000000, false}, {4000000, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + (c.tiled ? " tiled" : " scanline"));
    writeWideExr(path("wide.exr"), c.width, c.tiled);
    // Float output (the half input would stay half): the inversion is exact.
    const Measured m =
        measured("render --quiet --depth float --memory-limit 1G" + b() + path("wide.exr") + " " + path("out.exr"));
    ASSERT_EQ(m.exitCode, 0) << m.err;
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(m.maxRssKiB, 1L << 20) << "KiB at most, with --memory-limit 1G";
#endif
    const ImageFile in = readImageFile(path("wide.exr"));
    const ImageFile out = readImageFile(path("out.exr"));
    ASSERT_EQ(out.image.width(), c.width);
    ASSERT_EQ(out.image.height(), 1);
    for (size_t i : {size_t(0), size_t(12345), size_t(c.width) * 4 - 2})  // inverted, first to last
      EXPECT_NEAR(out.image.pixels[i], 1.0f - in.image.pixels[i], 1e-6f) << i;
  }
  // The widest frame the host takes: 16,777,216 pixels (a file of 100 KB).
  // It used to need a 24 GiB buffer; now it renders, and under a limit
  // below what it needs it is refused before its pixels are read.
  writeWideExr(path("widest.exr"), 1 << 24, false);
  const Measured refused =
      measured("render --quiet --memory-limit 1G" + b() + path("widest.exr") + " " + path("w.exr"));
  EXPECT_EQ(refused.exitCode, 4) << refused.err;
  EXPECT_NE(refused.err.find("more than the memory limit"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(path("w.exr")));
  const Measured rendered = measured("render --quiet" + b() + path("widest.exr") + " " + path("w.exr"));
  EXPECT_EQ(rendered.exitCode, 0) << rendered.err;
  EXPECT_TRUE(leftovers(dir).empty());
}

}  // namespace
