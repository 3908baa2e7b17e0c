// The host's actions on the test effects, through the Instance API: frames
// an effect needs are fetched from the frame supply before it renders,
// failures of the supply fail the render, sequences are bracketed once, and
// clips start connected only when mandatory.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

#include "Bundle.h"
#include "HostState.h"
#include "Instance.h"
#include "Plugin.h"

using namespace emulsa::host;

namespace {

std::shared_ptr<Bundle> openEffects() {
  return Bundle::open(std::string(HOST_TEST_BUNDLES) + "/host_effects.ofx.bundle");
}

RgbaImage flat(float red) { return RgbaImage{{0, 0, 2, 1}, {red, 0.f, 0.f, 1.f, red, 0.f, 0.f, 1.f}}; }

// Frames of the Source clip whose red is a tenth of the frame number;
// records each request with the number of host messages at the time.
struct RecordingSupply : FrameSupply {
  std::mutex mutex;
  std::vector<std::pair<double, size_t>> asked;  // time, messages logged before
  double failAt = -1.0;
  std::shared_ptr<const RgbaImage> frame(const std::string& clip, double time) override {
    std::lock_guard lock(mutex);
    asked.emplace_back(time, HostState::get().messages().size());
    if (time == failAt) throw std::runtime_error("cannot read frame " + std::to_string(time));
    if (clip != kOfxImageEffectSimpleSourceClipName || time < 1.0) return nullptr;
    return std::make_shared<RgbaImage>(flat(float(time) / 10.f));
  }
};

struct HostActionsTest : ::testing::Test {
  std::shared_ptr<Bundle> bundle = openEffects();
  void SetUp() override {
    HostState::get().printMessages = false;
    HostState::get().clearMessages();
  }
  void TearDown() override { HostState::get().printMessages = true; }
  std::vector<std::string> log() {
    std::vector<std::string> texts;
    for (const auto& m : HostState::get().messages()) texts.push_back(m.text);
    return texts;
  }
};

TEST_F(HostActionsTest, FramesTheEffectNeedsAreFetchedBeforeItRenders) {
  auto instance = bundle->plugin("org.emulsa.test.offset").createInstance(kOfxImageEffectContextFilter);
  instance->setInt("blend", 1);
  RecordingSupply supply;
  RenderRequest request;
  request.time = 3.0;
  request.source = flat(0.3f);
  request.supply = &supply;
  const RenderResult r = instance->render(request);
  ASSERT_EQ(r.status, kOfxStatOK);
  EXPECT_NEAR(r.floats()[0], 0.3f, 1e-6f);  // (0.2 + 0.3 + 0.4) / 3
  // Frames 2 and 4 from the supply (3 is the request's), each once, all
  // before the effect began rendering.
  ASSERT_EQ(supply.asked.size(), 2u);
  EXPECT_EQ(supply.asked[0].first, 2.0);
  EXPECT_EQ(supply.asked[1].first, 4.0);
  for (const auto& [time, logged] : supply.asked) EXPECT_EQ(logged, 0u) << time;
  EXPECT_EQ(log(), (std::vector<std::string>{"begin 3 to 3", "blended 3 frames", "end 3 to 3"}));

  // A frame the supply cannot give fails the render with its exception.
  RecordingSupply failing;
  failing.failAt = 4.0;
  request.supply = &failing;
  const RenderResult failed = instance->render(request);
  EXPECT_NE(failed.status, kOfxStatOK);
  ASSERT_TRUE(failed.supplyError);
  EXPECT_THROW(std::rethrow_exception(failed.supplyError), std::runtime_error);
  EXPECT_EQ(failed.imagesNotReleased, 0);
}

TEST_F(HostActionsTest, SequencesAreBracketedOnceAndIdentitiesReadOtherTimes) {
  auto instance = bundle->plugin("org.emulsa.test.offset").createInstance(kOfxImageEffectContextFilter);
  instance->setInt("offset", -2);
  RecordingSupply supply;
  ASSERT_EQ(instance->beginSequence(1.0, 5.0), kOfxStatOK);
  for (double t : {4.0, 5.0}) {
    RenderRequest request;
    request.time = t;
    request.source = flat(float(t) / 10.f);
    request.supply = &supply;
    request.honourIdentity = true;
    const RenderResult r = instance->render(request);
    ASSERT_EQ(r.status, kOfxStatOK);
    EXPECT_TRUE(r.passedThrough);
    EXPECT_NEAR(r.floats()[0], float(t - 2.0) / 10.f, 1e-6f) << t;
  }
  ASSERT_EQ(instance->endSequence(), kOfxStatOK);
  EXPECT_EQ(log(), (std::vector<std::string>{"begin 1 to 5", "end 1 to 5"}));
}

TEST_F(HostActionsTest, OptionalClipsStartUnconnectedAndTheOutputFollowsTheInputsAlpha) {
  auto masked = bundle->plugin("org.emulsa.test.masked").createInstance(kOfxImageEffectContextFilter);
  const auto connected = [&](const char* clip) {
    return masked->effect().findClip(clip)->props.getInt(kOfxImageClipPropConnected);
  };
  EXPECT_EQ(connected("Source"), 1);
  EXPECT_EQ(connected("Mask"), 0);
  EXPECT_EQ(connected("Output"), 1);
  masked->connectClip("Mask", ClipConnection{});
  EXPECT_EQ(connected("Mask"), 1);
  EXPECT_THROW(masked->connectClip("Output", ClipConnection{}), HostError);

  // The output is as its inputs are unless the effect says otherwise; a
  // generator's is premultiplied.
  masked->connectClip("Source", ClipConnection{true, kOfxImageUnPreMultiplied, {}});
  EXPECT_EQ(masked->outputPremultiplication(), kOfxImageUnPreMultiplied);
  masked->connectClip("Source", ClipConnection{true, kOfxImagePreMultiplied, {}});
  EXPECT_EQ(masked->outputPremultiplication(), kOfxImagePreMultiplied);
  auto generator = bundle->plugin("org.emulsa.test.generator", VersionWanted{1, {}}).createInstance(
      kOfxImageEffectContextGenerator);
  EXPECT_EQ(generator->outputPremultiplication(), kOfxImagePreMultiplied);
}

}  // namespace
