// The film look rendered through the bundle on the CUDA device against the
// same frame on the CPU. Runs wherever a CUDA device is present and is
// reported as skipped elsewhere; on machines without one, the command-line
// host's refusal is checked instead.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cuda_runtime_api.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Bundle.h"
#include "CudaFrames.h"
#include "HostState.h"
#include "Instance.h"
#include "Plugin.h"

using namespace emulsa::host;

namespace {

// Any runtime error, such as a missing driver, counts as no device, so the tests skip instead of
// failing.
bool cudaDevicePresent() {
  int devices = 0;
  return cudaGetDeviceCount(&devices) == cudaSuccess && devices > 0;
}

// A smooth frame with detail and out-of-range values, whose width and
// height are not multiples of 64, 32 or 16.
RgbaImage testFrame(int width, int height) {
  // Pixels are interleaved RGBA, four floats per pixel, row after row.
  RgbaImage image;
  image.bounds = {0, 0, width, height};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const float u = float(x) / float(width), v = float(y) / float(height);
      image.pixels.insert(image.pixels.end(), {0.1f + 0.8f * u, 0.5f + 0.3f * std::sin(6.0f * v), 0.9f * u * v,
                                               0.25f + 0.5f * v});
    }
  }
  // Index 0 is the red of pixel (0, 0) and index 5 the green of pixel (1, 0), so one channel above
  // 1 and one below 0 pass through both back-ends.
  image.pixels[0] = 1.7f;   // above white
  image.pixels[5] = -0.2f;  // below black
  return image;
}

// One set of plugin parameter values; name also names the test instance.
struct Look {
  const char* name;
  const char* negStock;
  const char* printStock;
  const char* colorSpaceTransform;
  double grain, halation, color, weave;
};

// The four looks cover both Densa families and both Prima targets, with and without weave, and
// with halation off once.
const Look kLooks[] = {
    {"Densa4", "500T", "Premiere", "Densa4/Prima4", 1.0, 1.0, 1.0, 0.0},
    {"LinearWithWeave", "200T", "Classic", "Linear/Prima4", 0.6, 0.4, 0.8, 0.7},
    {"Densa3", "50D", "Reversal", "Densa3/Prima3", 0.3, 0.0, 1.0, 0.0},
    {"Linear3", "500T", "BleachBypass", "Linear/Prima3", 1.0, 1.0, 0.5, 1.0},
};

class CudaAgreementTest : public ::testing::TestWithParam<Look> {
 protected:
  void SetUp() override {
    // Skipping in SetUp stops the test before any CUDA frames or bundle are opened.
    if (!cudaDevicePresent()) GTEST_SKIP() << "no CUDA device on this machine: CPU-against-CUDA agreement not checked";
  }
};

TEST_P(CudaAgreementTest, CudaRenderMatchesTheCpuRender) {
  announceCudaRender(true);
  // The CUDA frames object is created once and handed only to the CUDA render; the CPU request
  // leaves cudaFrames at its default.
  std::unique_ptr<CudaFrames> cuda = openCudaFrames();
  std::shared_ptr<Bundle> bundle = Bundle::open(EMULSA_BUNDLE_PATH);
  Plugin& plugin = bundle->plugin("com.ORVAOpenFX.ORVAReelhue");
  auto instance = plugin.createInstance();
  const Look& look = GetParam();
  instance->setChoice("negStock", look.negStock);
  instance->setChoice("printStock", look.printStock);
  instance->setChoice("colorSpaceTransform", look.colorSpaceTransform);
  instance->setDouble("grain", look.grain);
  instance->setDouble("halation", look.halation);
  instance->setDouble("color", look.color);
  instance->setDouble("weave", look.weave);

  // 333 = 5 * 64 + 13 and 77 = 2 * 32 + 13, so the last block in each direction is only partly
  // covered by the image.
  const int width = 333, height = 77;
  const RgbaImage frame = testFrame(width, height);
  // Both renders use the same instance, time and source frame, so any difference comes from the
  // back-end alone.
  auto render = [&](bool onCuda) {
    RenderRequest request;
    request.time = 5.0;
    request.source = frame;
    if (onCuda) {
      request.cudaFrames = cuda.get();
    }
    const RenderResult result = instance->render(request);
    EXPECT_EQ(result.status, kOfxStatOK) << (onCuda ? "CUDA" : "CPU");
    // The result arrives as raw bytes; memcpy copies them into floats without reinterpreting the
    // byte buffer, and the division drops any trailing partial float.
    std::vector<float> pixels(result.bytes.size() / sizeof(float));
    std::memcpy(pixels.data(), result.bytes.data(), pixels.size() * sizeof(float));
    return pixels;
  };
  const std::vector<float> cpu = render(false);
  const std::vector<float> gpu = render(true);
  ASSERT_EQ(cpu.size(), gpu.size());

  // The back-ends differ by rounding (fused multiply-adds on the device) and
  // near the left and right edges, where the CPU's horizontal filter pass
  // reads unfiltered margin pixels.
  const int edge = 12;
  // worst keeps the largest absolute difference over colour channels in the interior columns only.
  double worst = 0.0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < 4; ++c) {
        // For example pixel (2, 1), channel 3 is at (1 * 333 + 2) * 4 + 3 = 1343.
        const size_t i = (size_t(y) * width + x) * 4 + c;
        // Finiteness is required on every channel, edges included, even where agreement is not
        // checked.
        ASSERT_TRUE(std::isfinite(gpu[i])) << "pixel " << x << ", " << y;
        if (c == 3) {
          // Alpha must equal the source exactly, edges included.
          EXPECT_EQ(gpu[i], frame.pixels[i]) << "alpha is the source's at " << x << ", " << y;
        } else if (x >= edge && x < width - edge) {
          worst = std::max(worst, double(std::fabs(gpu[i] - cpu[i])));
        }
      }
    }
  }
  // 2e-3 bounds the single worst colour difference, not an average.
  EXPECT_LT(worst, 2e-3) << look.name;
}

INSTANTIATE_TEST_SUITE_P(Looks, CudaAgreementTest, ::testing::ValuesIn(kLooks),
                         [](const auto& info) { return std::string(info.param.name); });

// Runs only where the agreement tests skip.
TEST(CudaCommandLine, WithoutADeviceTheHostSaysSoInOneLine) {
  if (cudaDevicePresent()) GTEST_SKIP() << "a CUDA device is present: the refusal cannot be shown here";
  namespace fs = std::filesystem;
  // The process id keeps parallel runs apart; the directory is removed before the assertions, so a
  // failure leaves nothing behind.
  const fs::path dir = fs::temp_directory_path() / ("emulsa_cuda_cli_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string out = (dir / "out.exr").string(), err = (dir / "stderr").string();
  // Paths are single-quoted for the shell, and stderr goes to a file so its exact text and line
  // count can be checked.
  const std::string cmd = "EMULSA_BUNDLE='" EMULSA_BUNDLE_PATH "' '" EMULSA_EXE "' render --backend cuda '" +
                          std::string(EMULSA_SAMPLE_FRAME) + "' '" + out + "' 2>'" + err + "'";
  const int status = std::system(cmd.c_str());
  std::ifstream in(err);
  std::stringstream text;
  text << in.rdbuf();
  const std::string message = text.str();
  fs::remove_all(dir);
  // The exit code is read only after confirming the command exited normally rather than through a
  // signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 5);
  // rfind from position 0 tests that the message starts with the prefix.
  EXPECT_EQ(message.rfind("emulsa: no CUDA device", 0), 0u) << message;
  // Exactly one newline means a one-line message.
  EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
  // A refused render must not leave an output file.
  EXPECT_FALSE(fs::exists(out));
}

}  // namespace
