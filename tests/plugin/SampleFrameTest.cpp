// The sample frame the README renders: the same settings give the same
// bytes every time, whatever the number of host threads.
#include <gtest/gtest.h>

#include <memory>

#include "Bundle.h"
#include "ImageFiles.h"
#include "Instance.h"
#include "Plugin.h"

using namespace emulsa::host;

namespace {

TEST(SampleFrame, SameSettingsGiveIdenticalBytesWithOneOrTwoThreads) {
  std::shared_ptr<Bundle> bundle = Bundle::open(EMULSA_BUNDLE_PATH);
  Plugin& plugin = bundle->plugin("com.ORVAOpenFX.ORVAReelhue");
  const RgbaImage sample = readImage(EMULSA_SAMPLE_FRAME);
  ASSERT_GT(sample.width(), 1000);

  auto instance = plugin.createInstance();
  instance->setChoice("negStock", "500T");
  instance->setChoice("printStock", "Reversal");
  instance->setDouble("weave", 0.8);
  // Renders at a fixed time with the given thread count and checks the status and that no image
  // memory was left unfreed before handing back the output bytes.
  auto render = [&](unsigned threads) {
    RenderRequest request;
    request.time = 7.0;
    request.source = sample;
    request.threads = threads;
    const RenderResult result = instance->render(request);
    EXPECT_EQ(result.status, kOfxStatOK);
    EXPECT_EQ(result.imageMemoryNotFreed, 0);
    return result.bytes;
  };
  const std::vector<unsigned char> first = render(2);
  // The output holds as many floats as the source. A second two-thread render and a one-thread
  // render must both match the first byte for byte.
  ASSERT_EQ(first.size(), sample.pixels.size() * sizeof(float));
  EXPECT_EQ(render(2), first);
  EXPECT_EQ(render(1), first);
}

}  // namespace
