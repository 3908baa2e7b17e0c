// Run with a libOpenCL.so.1 that holds no OpenCL first on the library path:
// on such a machine the bundle still loads, describes OpenCL as unavailable,
// renders on the CPU, and refuses an OpenCL render with a failure status.
#include <gtest/gtest.h>

#include <memory>

#include "Bundle.h"
#include "Instance.h"
#include "device/OpenClApi.h"
#include "Plugin.h"

using namespace emulsa::host;

namespace {

TEST(WithoutOpenCl, TheBundleDescribesOpenClAsUnavailableAndRendersOnTheCpu) {
  ASSERT_EQ(OpenCl::api(), nullptr) << "this test must run with the stub library first on LD_LIBRARY_PATH";
  auto bundle = Bundle::open(EMULSA_BUNDLE_PATH);
  Plugin& plugin = bundle->plugin("com.ORVAOpenFX.ORVAReelhue");
  EXPECT_EQ(plugin.descriptor().props.getString(kOfxImageEffectPropOpenCLRenderSupported), "false");

  auto instance = plugin.createInstance(kOfxImageEffectContextFilter);
  RenderRequest request;
  request.time = 1.0;
  RgbaImage frame;
  frame.bounds = {0, 0, 12, 5};
  frame.pixels.assign(12 * 5 * 4, 0.4f);
  request.source = frame;
  const RenderResult cpu = instance->render(request);
  EXPECT_EQ(cpu.status, kOfxStatOK);
  EXPECT_NE(cpu.floats()[0], 0.0f);

  // A host that asks for OpenCL anyway gets a failure, not an unwritten frame.
  request.openCLEnabled = true;
  int notAQueue = 0;
  request.openCLQueue = &notAQueue;
  EXPECT_EQ(instance->render(request).status, kOfxStatErrUnsupported);
}

}  // namespace
