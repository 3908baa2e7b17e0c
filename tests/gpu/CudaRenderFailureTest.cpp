// CUDA renders that cannot run end with a failure status and leave nothing
// behind, through the bundle as a host drives it. The plug-in's own CUDA
// calls are real: without a driver every allocation fails. The plug-in opens
// its log once per process, so each case needs a process of its own (as
// ctest runs them).
#include <gtest/gtest.h>

#include <cuda_runtime_api.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "Bundle.h"
#include "Instance.h"
#include "Plugin.h"

using namespace emulsa::host;

namespace {

bool cudaDevicePresent() {
  int devices = 0;
  return cudaGetDeviceCount(&devices) == cudaSuccess && devices > 0;
}

RgbaImage flatFrame(int width, int height) {
  RgbaImage image;
  image.bounds = {0, 0, width, height};
  image.pixels.assign(size_t(width) * size_t(height) * 4, 0.5f);
  return image;
}

class CudaRenderFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = std::string("emulsa_cuda_failure_") +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log";
    std::replace(name.begin(), name.end(), '/', '_');  // parameterised names hold slashes
    logPath = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove(logPath);
    // The plug-in opens its log when the bundle is loaded.
    setenv("OFX_PLUGIN_LOGFILE", logPath.c_str(), 1);
    bundle = Bundle::open(EMULSA_BUNDLE_PATH);
    instance = bundle->plugin("com.ORVAOpenFX.ORVAReelhue").createInstance();
  }
  void TearDown() override {
    instance.reset();
    unsetenv("OFX_PLUGIN_LOGFILE");
    std::filesystem::remove(logPath);
  }
  std::string log() const {
    std::ifstream file(logPath);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
  RenderResult renderOnCuda(const RgbaImage& frame, std::optional<OfxRectI> window = std::nullopt) {
    RenderRequest request;
    request.source = frame;
    request.renderWindow = window;
    request.cudaEnabled = true;  // the host's stream: the default one
    return instance->render(request);
  }

  std::filesystem::path logPath;
  std::shared_ptr<Bundle> bundle;
  std::unique_ptr<Instance> instance;
};

TEST_F(CudaRenderFailureTest, FailedDeviceAllocationEndsTheRenderOutOfMemoryBeforeAnyStage) {
  if (cudaDevicePresent()) GTEST_SKIP() << "a CUDA device is present: device allocations do not fail here";
  const RenderResult result = renderOnCuda(flatFrame(67, 33));
  EXPECT_EQ(result.status, kOfxStatErrMemory);
  EXPECT_EQ(result.imagesNotReleased, 0);
  EXPECT_EQ(result.imageMemoryNotFreed, 0);
  const std::string text = log();
  EXPECT_NE(text.find("Alloc PlanarPixelCuda\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Failed to allocate CUDA memory! error = "), std::string::npos) << text;
  // The render stopped at the first buffer: no stage ran on a missing plane.
  EXPECT_EQ(text.find("ProcessConvertToPlanar"), std::string::npos) << text;
  EXPECT_EQ(text.find("processing via CUDA"), std::string::npos) << text;
}

struct RefusedFrame {
  const char* name;
  int width, height;
  std::optional<OfxRectI> window;
};

class CudaRefusedFrameTest : public CudaRenderFailureTest, public ::testing::WithParamInterface<RefusedFrame> {};

TEST_P(CudaRefusedFrameTest, RefusedAsUnsupportedWithoutTouchingTheDevice) {
  const RefusedFrame& f = GetParam();
  const RenderResult result = renderOnCuda(flatFrame(f.width, f.height), f.window);
  EXPECT_EQ(result.status, kOfxStatErrUnsupported);
  EXPECT_EQ(result.imagesNotReleased, 0);
  const std::string text = log();
  EXPECT_NE(text.find("Alloc PlanarPixelCuda\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("CUDA memory"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Frames, CudaRefusedFrameTest,
    ::testing::Values(
        // One row of blocks per image row: more rows than a grid can have.
        RefusedFrame{"TallerThanTheGrid", 1, 65536, std::nullopt},
        // Device images are addressed as whole packed frames.
        RefusedFrame{"WindowSmallerThanTheImage", 40, 30, OfxRectI{0, 0, 20, 30}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
