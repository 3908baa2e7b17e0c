// emulsa render --backend opencl, run as a subprocess: with the film look
// (against the CPU render), with a plain-C plug-in that renders with OpenCL
// buffers, and the errors a user can meet.
#include <algorithm>
#include <cmath>
#include <sys/wait.h>

#include "CliFixture.h"

namespace emulsa_test {
namespace {

const std::string kInvertOpenCl = std::string(OPENCL_TEST_BUNDLES) + "/opencl_invert.ofx.bundle";

// Alpha varies unless `opaque`.
RgbaImage ramp(int w, int h, bool opaque = false) {
  RgbaImage image;
  image.bounds = {0, 0, w, h};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      image.pixels.insert(image.pixels.end(), {0.05f + 0.9f * float(x) / float(w), 0.3f + 0.02f * float(y % 7),
                                               float((x + y) % 2) * 0.5f, opaque ? 1.0f : float(x % 3) / 2.0f});
  return image;
}

TEST_F(CliTest, FilmLookRendersOnOpenClAsOnTheCpu) {
  writeImage(path("in.exr"), ramp(41, 23));
  const std::string look = " --bundle '" EMULSA_BUNDLE "' --set weave=0.5 --set colorSpaceTransform=2 --time 12 ";
  const CommandRun cpu = emulsa("render --backend cpu" + look + path("in.exr") + " " + path("cpu.exr"));
  ASSERT_EQ(cpu.exitCode, 0) << cpu.err;
  const CommandRun gpu = emulsa("render --backend opencl" + look + path("in.exr") + " " + path("gpu.exr"));
  ASSERT_EQ(gpu.exitCode, 0) << gpu.err;
  const RgbaImage a = readImage(path("cpu.exr")), b = readImage(path("gpu.exr"));
  ASSERT_EQ(a.pixels.size(), b.pixels.size());
  // Log-signal output with the weave on: see the frame agreement tests.
  for (size_t i = 0; i < a.pixels.size(); ++i) ASSERT_NEAR(a.pixels[i], b.pixels[i], 3e-4f) << i;
}

TEST_F(CliTest, PlainCPluginRendersWithTheHostsOpenClQueue) {
  const RgbaImage in = ramp(19, 7, true);
  writeImage(path("in.exr"), in);
  const CommandRun r =
      emulsa("render --backend opencl --bundle '" + kInvertOpenCl + "' " + path("in.exr") + " " + path("out.exr"));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const RgbaImage out = readImage(path("out.exr"));
  ASSERT_EQ(out.pixels.size(), in.pixels.size());
  for (size_t i = 0; i < in.pixels.size(); ++i)
    EXPECT_FLOAT_EQ(out.pixels[i], i % 4 == 3 ? in.pixels[i] : 1.0f - in.pixels[i]) << i;
  // Without --backend opencl the host offers no queue and the plug-in refuses.
  EXPECT_NE(emulsa("render --bundle '" + kInvertOpenCl + "' " + path("in.exr") + " " + path("cpu.exr")).exitCode, 0);
}

TEST_F(CliTest, OpenClErrorsGiveOneLineAndNonZeroExit) {
  writeImage(path("in.exr"), ramp(5, 5));
  const struct {
    std::string args;
    int exitCode;
    const char* says;
  } cases[] = {
      {"--backend vulkan", 2, "bad back-end 'vulkan'"},
      {"--backend opencl --opencl-platform 99", 5, "no OpenCL platform 99"},
      {"--backend opencl --opencl-device 99", 5, "no OpenCL device 99"},
      {"--backend opencl --opencl-device x", 2, "bad opencl-device index"},
      // The test invert plug-in announces CUDA only.
      {"--backend opencl --bundle '" + invert + "'", 5, "does not render with OpenCL buffers"},
  };
  for (const auto& c : cases) {
    const CommandRun r = emulsa("render " + c.args + " " + path("in.exr") + " " + path("out.exr"));
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.args << ": " << r.err;
    EXPECT_FALSE(fs::exists(path("out.exr"))) << c.args;
  }
}

// With the process's address space limited (ulimit -v) at every step from
// too little to start to enough to finish, the render on OpenCL either
// completes or ends with one line and the out-of-memory or render-failure
// status: a CPU OpenCL runtime that cannot back a buffer must not end the
// process. (Sanitizer builds reserve more address space than any of these.)
TEST_F(CliTest, OpenClRenderUnderAnAddressSpaceLimitNeverAborts) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "sanitizer builds cannot run under an address-space limit";
#endif
  writeImage(path("in.exr"), ramp(1920, 1080));
  int completed = 0, refused = 0;
  for (int megabytes = 700; megabytes <= 1800; megabytes += 100) {
    const std::string command = "(ulimit -v " + std::to_string(megabytes * 1024) + "; exec '" EMULSA_EXE
                                "' render --quiet --backend opencl --bundle '" EMULSA_BUNDLE "' " + path("in.exr") +
                                " " + path("out.exr") + ") 2>'" + path("stderr") + "'";
    const int status = std::system(command.c_str());
    const int exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const std::string err = slurp(path("stderr"));
    EXPECT_TRUE(exitCode == 0 || exitCode == 5 || exitCode == 6) << megabytes << " MB: exit " << exitCode << ": " << err;
    if (exitCode != 0) {
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << megabytes << " MB: " << err;
      ++refused;
    } else {
      ++completed;
    }
  }
  EXPECT_GT(refused, 0) << "no limit was tight enough to refuse the render";
  EXPECT_GT(completed, 0) << "no limit was loose enough to complete the render";
}

TEST_F(CliTest, DescribeShowsTheAnnouncedGpuBackEnds) {
  const CommandRun film = emulsa("describe '" EMULSA_BUNDLE "'");
  ASSERT_EQ(film.exitCode, 0) << film.err;
#ifdef EMULSA_HAS_CUDA
  EXPECT_NE(film.out.find("  GPU back-ends: OpenCL buffers, CUDA\n"), std::string::npos) << film.out;
#else
  EXPECT_NE(film.out.find("  GPU back-ends: OpenCL buffers\n"), std::string::npos) << film.out;
#endif
  const CommandRun plain = emulsa("describe '" + kInvertOpenCl + "'");
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  EXPECT_NE(plain.out.find("  GPU back-ends: OpenCL buffers\n"), std::string::npos) << plain.out;
}

}  // namespace
}  // namespace emulsa_test
