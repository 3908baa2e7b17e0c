// Nothing lost, nothing reported wrongly: damaged and oversized inputs,
// outputs that would replace inputs or are no files, full disks and
// interrupted renders, each through the emulsa executable, checking the exit
// status, the one-line message and what is on disk afterwards.
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "CliFixture.h"

using namespace emulsa_test;

namespace {

// Each test names its own exit-status expectations through this fixture. b() returns the --bundle
// option with the test plug-in's path in single quotes and a space on each side, so it can go
// straight between a command word and the paths.
struct CliSafetyTest : CliTest {
  std::string b() const { return " --bundle '" + invert + "' "; }

  // A file that is not whole: the first fraction of a good one.
  void truncate(const std::string& from, const std::string& to, double fraction) {
    // Reads the whole good file, then writes only its leading bytes to the copy, in binary mode so
    // no byte is altered. The size_t cast rounds down: a fraction of 0.6 on a 1000-byte file keeps
    // 600 bytes. An existing file at the target is overwritten.
    const std::string bytes = slurp(from);
    std::ofstream(to, std::ios::binary) << bytes.substr(0, size_t(double(bytes.size()) * fraction));
  }

  // A refusal must exit with any non-zero status, name the expected cause and end with exactly one
  // newline on stderr, so no second line or trace follows. The rfind at position 0 is a prefix
  // check for the "emulsa: " tag.
  void expectOneLine(const CommandRun& r, const std::string& mentions, const std::string& what) {
    EXPECT_NE(r.exitCode, 0) << what;
    EXPECT_NE(r.err.find(mentions), std::string::npos) << what << "\nstderr: " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << what << "\nstderr: " << r.err;
    EXPECT_EQ(r.err.rfind("emulsa: ", 0), 0u) << what << "\nstderr: " << r.err;
  }
};

// Row-major RGBA floats: red rises with x from 0 to (w-1)/w, green rises with y, blue is 0.5 and
// alpha is 1. In a 64-wide frame, for example, pixel x=32 has red 0.5.
RgbaImage gradient(int w, int h) {
  RgbaImage image;
  image.bounds = {0, 0, w, h};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      image.pixels.insert(image.pixels.end(), {float(x) / float(w), float(y) / float(h), 0.5f, 1.0f});
  return image;
}

TEST_F(CliSafetyTest, DamagedAndUnreadableInputsAreRefusedWithOneLine) {
  writeImage(path("good.exr"), gradient(64, 48));
  writeImage(path("good.png"), gradient(64, 48));
  writeImage(path("good.tif"), gradient(64, 48));
  // 10-bit DPX is read row by row without the library noticing a short file.
  ASSERT_EQ(std::system(("oiiotool '" + path("good.png") + "' -d uint10 -o '" + path("good.dpx") + "'").c_str()), 0);
  // Half of the DPX is kept; the test's own comment says the library reads such a file row by row
  // without noticing the end.
  truncate(path("good.dpx"), path("short.dpx"), 0.5);
  truncate(path("good.png"), path("short.png"), 0.6);
  {
    // A header promising more user data than the file holds once aborted
    // the image library.
    fs::copy_file(path("good.dpx"), path("userdata.dpx"));
    // Opened for both reading and writing, so the file is patched in place rather than truncated.
    std::fstream f(path("userdata.dpx"), std::ios::in | std::ios::out | std::ios::binary);
    char magic[4] = {};
    f.read(magic, 4);
    // The magic gives the file's byte order, and the four bytes below are ordered to match it.
    const bool big = std::string(magic, 4) == "SDPX";
    const char huge[4] = {char(big ? 0xFF : 0x00), char(0xFF), char(0xFF), char(big ? 0x00 : 0xFF)};
    // The position is set explicitly before the write, so the patch does not depend on where the
    // four-byte read left the stream.
    f.seekp(32);
    f.write(huge, 4);
  }
  truncate(path("good.exr"), path("short.exr"), 0.6);
  truncate(path("good.tif"), path("short.tif"), 0.6);
  // A directory whose name ends in .exr, so the extension alone cannot decide that this is an
  // image.
  fs::create_directories(path("folder.exr"));
  const struct {
    std::string input;
    const char* mentions;
  } cases[] = {
      {"short.dpx", "truncated file"},
      {"userdata.dpx", "damaged DPX header"},
      {"short.png", "cannot read"},
      {"short.exr", "cannot read"},
      {"short.tif", "cannot read"},
      {"folder.exr", "is a directory"},
      {"missing.exr", "input not found"},
  };
  // Every case writes to the same out.exr. Checking after each case that it does not exist shows
  // that a refused input never leaves an output behind.
  for (const auto& c : cases) {
    const CommandRun r = emulsa("render" + b() + path(c.input) + " " + path("out.exr"));
    expectOneLine(r, c.mentions, c.input);
    EXPECT_FALSE(fs::exists(path("out.exr"))) << c.input;
  }
  // The undamaged DPX renders, so the refusals above come from the damage and not from the format.
  EXPECT_EQ(emulsa("render" + b() + path("good.dpx") + " " + path("out.exr")).exitCode, 0);
}

TEST_F(CliSafetyTest, PermissionDeniedSaysSo) {
  writeImage(path("locked.exr"), gradient(8, 8));
  // With every permission removed from the file, only the open call can fail; the directory is
  // opened fully so that it can still be entered.
  fs::permissions(path("locked.exr"), fs::perms::none);
  fs::permissions(dir, fs::perms::all);
  // Root reads everything: run as nobody there.
  const std::string prefix = geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups" : "";
  const CommandRun r = emulsa("render" + b() + path("locked.exr") + " " + path("out.exr"), prefix);
  expectOneLine(r, "Permission denied", "locked input");
  // The message must carry the system's error, not a claim that the file is in the wrong format.
  EXPECT_EQ(r.err.find("not an OpenEXR file"), std::string::npos) << r.err;
}

TEST_F(CliSafetyTest, InputsAreNeverReplacedAndOutputsMustBeFiles) {
  writeImage(path("a.exr"), gradient(16, 8));
  writeImage(path("seq.0001.exr"), gradient(16, 8));
  writeImage(path("seq.0002.exr"), gradient(16, 8));
  // The symbolic link and the hard link reach the same file as a.exr under other names. The FIFO
  // and the directory are outputs that are not regular files.
  fs::create_symlink(path("a.exr"), path("link.exr"));
  fs::create_hard_link(path("a.exr"), path("hard.exr"));
  ASSERT_EQ(mkfifo(path("pipe.exr").c_str(), 0644), 0);
  fs::create_directories(path("dir.exr"));
  const std::string before = slurp(path("a.exr"));
  const struct {
    std::string args;
    const char* mentions;
  } cases[] = {
      {path("a.exr") + " " + path("a.exr"), "would replace an input"},
      {path("a.exr") + " " + dir.string() + "/./a.exr", "would replace an input"},
      {path("a.exr") + " " + path("link.exr"), "would replace an input"},
      {path("a.exr") + " " + path("hard.exr"), "would replace an input"},
      {path("seq.####.exr") + " " + path("seq.%04d.exr"), "would replace an input"},
      {path("a.exr") + " " + path("pipe.exr"), "not a regular file"},
      {path("a.exr") + " " + path("dir.exr"), "is a directory"},
  };
  for (const auto& c : cases) expectOneLine(emulsa("render" + b() + c.args), c.mentions, c.args);
  // After every refusal, a.exr still holds its original bytes and no temporary file is left in the
  // directory.
  EXPECT_EQ(slurp(path("a.exr")), before);
  EXPECT_TRUE(leftovers(dir).empty());
}

TEST_F(CliSafetyTest, MemoryLimitRefusesBeforeReadingPixels) {
  writeImage(path("big.exr"), gradient(512, 512));
  // A 512 by 512 frame is over a 1M limit. The refusal must come before any output file is made.
  const CommandRun r = emulsa("render --memory-limit 1M" + b() + path("big.exr") + " " + path("out.exr"));
  expectOneLine(r, "more than the memory limit", "limit");
  EXPECT_FALSE(fs::exists(path("out.exr")));
  // A limit that does not parse is its own one-line error; 1G then shows that the same frame
  // renders when the limit allows it.
  expectOneLine(emulsa("render --memory-limit lots" + b() + path("big.exr") + " " + path("out.exr")),
                "bad memory limit", "bad limit");
  EXPECT_EQ(emulsa("render --memory-limit 1G" + b() + path("big.exr") + " " + path("out.exr")).exitCode, 0);
}

// The plug-in refuses a frame above its working-set budget; the host says so
// in one line, exits with the out-of-memory status and writes nothing.
TEST_F(CliSafetyTest, PluginOutOfMemoryIsOneLineAndExitStatus6) {
  writeImage(path("frame.exr"), gradient(256, 128));
  const CommandRun r =
      emulsa("render " + path("frame.exr") + " " + path("out.exr"), "EMULSA_MEMORY_BUDGET=64K");  // the film look
  expectOneLine(r, "kOfxStatErrMemory (out of memory)", "budget");
  EXPECT_EQ(r.exitCode, 6);
  EXPECT_FALSE(fs::exists(path("out.exr")));
  EXPECT_TRUE(leftovers(dir).empty());
}

TEST_F(CliSafetyTest, FullDiskFailsAndKeepsThePreviousOutput) {
  const fs::path full = dir / "full";
  fs::create_directories(full);
  // A 64k tmpfs needs root to mount; without it the test is skipped rather than failed.
  if (mount("tmpfs", full.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): full-disk cases not run";
  // Noise, so that no format compresses it into the space that is left.
  RgbaImage noise = gradient(256, 256);
  uint32_t state = 12345;
  // A linear congruential step fills the frame with noise. The top 24 bits, divided by 2^24, give
  // values in [0, 1).
  for (float& v : noise.pixels) v = float((state = state * 1664525u + 1013904223u) >> 8) / float(1u << 24);
  writeImage(path("noise.png"), noise);
  for (const char* ext : {"png", "bmp", "tga", "exr", "tif", "dpx"}) {
    const std::string out = (full / (std::string("out.") + ext)).string();
    // A known marker, so the test can see that a failed write did not replace or shorten the
    // previous output.
    std::ofstream(out) << "previous";
    const CommandRun r = emulsa("render" + b() + path("noise.png") + " " + out);
    expectOneLine(r, "no space left on device", ext);
    EXPECT_EQ(slurp(out), "previous") << ext;
    EXPECT_TRUE(leftovers(full).empty()) << ext;
    fs::remove(out);
  }
  // Unmounted at the end so the fixture can remove the directory.
  umount(full.c_str());
}

TEST_F(CliSafetyTest, InterruptedSequenceKeepsFinishedFramesAndLeavesNoPartialFile) {
  const int frames = 40;
  for (int f = 1; f <= frames; ++f) {
    char name[32];
    std::snprintf(name, sizeof name, "in.%04d.exr", f);
    // The first frame is small and is written quickly, which marks the moment to interrupt. The
    // 1024-square frames after it keep the sequence running when the signal arrives.
    writeImage(path(name), gradient(f == 1 ? 64 : 1024, f == 1 ? 64 : 1024));
  }
  for (int signal : {SIGTERM, SIGINT}) {
    fs::create_directories(dir / "out");
    // exec replaces the shell with emulsa, so the child's pid is emulsa's own and kill() reaches
    // it.
    const std::string cmd = "exec '" EMULSA_EXE "' render" + b() + path("in.####.exr") + " " + path("out/o.####.exr") +
                            " 2>'" + path("err") + "'";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // Interrupt once the first frame is in place, mid-sequence.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(path("out/o.0001.exr")) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    kill(child, signal);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << signal;
    // emulsa must catch the signal and exit normally with status 128 plus the signal number, for
    // example 143 for SIGTERM, rather than be killed by it.
    EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
    EXPECT_NE(slurp(path("err")).find("interrupted"), std::string::npos) << slurp(path("err"));
    EXPECT_TRUE(leftovers(dir / "out").empty()) << "signal " << signal;
    int finished = 0;
    for (const auto& entry : fs::directory_iterator(dir / "out")) {
      ++finished;
      EXPECT_NO_THROW(readImage(entry.path().string())) << entry.path();
    }
    EXPECT_GE(finished, 1);
    // At least one frame and fewer than all 40 must be on disk, or the signal did not land
    // mid-sequence.
    EXPECT_LT(finished, frames) << "the render finished before the signal";
    fs::remove_all(dir / "out");
  }
}

TEST_F(CliSafetyTest, DataAndDisplayWindowsSurviveTheRender) {
  // The display window is 40 by 30 with origin (5, -3). The data window (10,4)-(22,11) below
  // matches the 12 by 7 gradient, since 22-10=12 and 11-4=7.
  FileWindows windows{{0, 0, 40, 30}, 5, -3};
  RgbaImage image = gradient(12, 7);
  image.bounds = {10, 4, 22, 11};
  writeImage(path("window.exr"), image, windows);
  const ImageFile in = readImageFile(path("window.exr"));
  ASSERT_TRUE(in.windows);
  EXPECT_EQ(in.image.bounds.x1, 10);
  EXPECT_EQ(in.image.bounds.y2, 11);
  ASSERT_EQ(emulsa("render" + b() + path("window.exr") + " " + path("out.exr")).exitCode, 0);
  const ImageFile out = readImageFile(path("out.exr"));
  ASSERT_TRUE(out.windows);
  // The rectangles are compared byte for byte, so all four edges must survive unchanged.
  EXPECT_EQ(std::memcmp(&out.image.bounds, &in.image.bounds, sizeof(OfxRectI)), 0);
  EXPECT_EQ(std::memcmp(&out.windows->display, &windows.display, sizeof(OfxRectI)), 0);
  EXPECT_EQ(out.windows->originX, 5);
  EXPECT_EQ(out.windows->originY, -3);
}

}  // namespace
