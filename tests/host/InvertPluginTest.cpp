/*
 * Drives the invert test plug-in through the host's Bundle, Plugin and Instance objects, checking
 * what it describes, how parameters are set by name, and how render requests turn into pixels,
 * statuses, abort counts and leak counters. The fixture opens the bundle, takes its plug-in and
 * creates a filter-context instance, in that member order. It also silences HostState's message
 * printing and clears the log before each test, so a test reads only its own messages. ramp makes
 * pixel values depend on position, and pixelAt finds a pixel by coordinates, so outputs are
 * checked against the input at the same place.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "Bundle.h"
#include "HostState.h"
#include "Instance.h"
#include "Plugin.h"

using namespace emulsa::host;

namespace {

std::shared_ptr<Bundle> openInvert() {
  return Bundle::open(std::string(HOST_TEST_BUNDLES) + "/host_invert.ofx.bundle");
}

// Pixel (x, y) has r = x/10, g = y/10, b = 0.25, a = 0.75.
RgbaImage ramp(OfxRectI bounds) {
  RgbaImage image;
  image.bounds = bounds;
  // Rows run from y1 upward, each from x1, four floats per pixel: the layout pixelAt reads.
  for (int y = bounds.y1; y < bounds.y2; ++y)
    for (int x = bounds.x1; x < bounds.x2; ++x) image.pixels.insert(image.pixels.end(), {x / 10.f, y / 10.f, 0.25f, 0.75f});
  return image;
}

// Finds pixel (x, y) in rows of width x2 - x1 counted from y1, times four channels; for bounds
// {-2, 1, 5, 4}, pixel (3, 2) is at ((2 - 1) * 7 + 5) * 4 = 48.
const float* pixelAt(const std::vector<float>& pixels, const OfxRectI& b, int x, int y) {
  return pixels.data() + (size_t(y - b.y1) * size_t(b.x2 - b.x1) + size_t(x - b.x1)) * 4;
}

struct InvertTest : ::testing::Test {
  std::shared_ptr<Bundle> bundle = openInvert();
  Plugin& plugin = bundle->plugin();
  // Declared after bundle and plugin, which it needs, because members are initialised in
  // declaration order.
  std::unique_ptr<Instance> instance = plugin.createInstance(kOfxImageEffectContextFilter);
  void SetUp() override {
    HostState::get().printMessages = false;
    HostState::get().clearMessages();
  }
  void TearDown() override { HostState::get().printMessages = true; }
};

TEST_F(InvertTest, DescriptionReachesTheHost) {
  const PropertySet& p = plugin.descriptor().props;
  EXPECT_EQ(p.getString(kOfxPropLabel), "Test Invert");
  EXPECT_EQ(p.getInts(kOfxPropVersion), (std::vector<int>{1, 2, 3}));
  // Contexts come in a fixed order, filter before general; generator is not among them, so asking
  // for its descriptor at the end throws.
  EXPECT_EQ(plugin.contexts(), (std::vector<std::string>{kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral}));
  EXPECT_EQ(p.getString(kOfxImageEffectPropCudaRenderSupported), "true");

  const Effect& filter = plugin.contextDescriptor(kOfxImageEffectContextFilter);
  // The filter context has two clips, and the second must accept RGBA and Alpha.
  ASSERT_EQ(filter.clips.size(), 2u);
  EXPECT_EQ(filter.clips[1]->props.getStrings(kOfxImageEffectPropSupportedComponents),
            (std::vector<std::string>{kOfxImageComponentRGBA, kOfxImageComponentAlpha}));
  std::vector<std::string> order;
  // Parameters keep the order the plug-in defined them in, page first, each recorded as name:type.
  for (const auto& param : filter.params.params) order.push_back(param->name + ":" + param->type);
  EXPECT_EQ(order, (std::vector<std::string>{"Controls:" kOfxParamTypePage, "amount:" kOfxParamTypeDouble,
                                             "channels:" kOfxParamTypeChoice, "note:" kOfxParamTypeString,
                                             "leak:" kOfxParamTypeBoolean, "invertAlpha:" kOfxParamTypeBoolean}));
  const Param& amount = *filter.params.find("amount");
  EXPECT_EQ(amount.props.getDouble(kOfxParamPropIncrement), 0.1);
  EXPECT_EQ(amount.props.getString(kOfxParamPropScriptName), "amount");
  EXPECT_THROW(plugin.contextDescriptor(kOfxImageEffectContextGenerator), HostError);
}

TEST_F(InvertTest, InstanceStartsAtDefaultsAndValuesCanBeSetByName) {
  EXPECT_EQ(instance->effect().props.getString(kOfxImageEffectPropContext), kOfxImageEffectContextFilter);
  EXPECT_EQ(instance->effect().props.getString(kOfxPropType), kOfxTypeImageEffectInstance);
  EXPECT_EQ(instance->getDouble("amount"), 1.0);
  EXPECT_EQ(instance->getString("note"), "hello");
  EXPECT_EQ(instance->getInt("channels"), 0);

  // setChoice takes an option's label or its index written in digits.
  instance->setChoice("channels", "Red");
  EXPECT_EQ(instance->getInt("channels"), 1);
  instance->setChoice("channels", "0");
  EXPECT_EQ(instance->getInt("channels"), 0);
  // Each call must throw HostError with the listed status: a label or index that is no option, a
  // negative int, an undefined name, a value of the wrong type, and index 1 on amount.
  const struct {
    std::function<void()> call;
    OfxStatus status;
  } bad[] = {
      {[&] { instance->setChoice("channels", "Blue"); }, kOfxStatErrValue},
      {[&] { instance->setChoice("channels", "2"); }, kOfxStatErrValue},
      {[&] { instance->setInt("channels", -1); }, kOfxStatErrValue},
      {[&] { instance->setDouble("nope", 1.0); }, kOfxStatErrUnknown},
      {[&] { instance->setDouble("channels", 1.0); }, kOfxStatErrValue},
      {[&] { instance->setString("amount", "x"); }, kOfxStatErrValue},
      {[&] { instance->setDouble("amount", 1.0, 1); }, kOfxStatErrBadIndex},
  };
  for (size_t i = 0; i < std::size(bad); ++i) {
    try {
      bad[i].call();
      ADD_FAILURE() << "case " << i << " accepted";
    } catch (const HostError& e) {
      EXPECT_EQ(e.status(), bad[i].status) << "case " << i << ": " << e.what();
    }
  }
}

TEST_F(InvertTest, RendersThePixelsOfTheSource) {
  // Bounds of 7 by 3 pixels give 84 output floats.
  const OfxRectI b{-2, 1, 5, 4};  // bounds that do not start at the origin
  instance->setDouble("amount", 0.5);
  RenderRequest request;
  request.source = ramp(b);
  request.time = 7;
  const RenderResult r = instance->render(request);
  ASSERT_EQ(r.status, kOfxStatOK);
  const auto out = r.floats();
  ASSERT_EQ(out.size(), 7u * 3u * 4u);
  // amount 0.5 maps every colour value to 0.5; alpha is copied.
  for (size_t i = 0; i < out.size(); ++i) EXPECT_FLOAT_EQ(out[i], i % 4 == 3 ? 0.75f : 0.5f) << i;

  instance->setDouble("amount", 1.0);
  instance->setChoice("channels", "Red");
  const auto full = instance->render(request).floats();
  // Pixel (3, 2) of the ramp has red 0.3 and green 0.2, so inverting red alone gives 0.7 and
  // leaves green as it was.
  const float* p = pixelAt(full, b, 3, 2);
  EXPECT_FLOAT_EQ(p[0], 1.f - 0.3f);
  EXPECT_FLOAT_EQ(p[1], 0.2f);  // green untouched with "Red"
  EXPECT_FLOAT_EQ(p[3], 0.75f);
  // These counters are those of the first render, r.
  EXPECT_EQ(r.imagesNotReleased, 0);
  EXPECT_EQ(r.imageMemoryNotFreed, 0);
  EXPECT_EQ(r.memoryNotFreed, 0);
}

// A source the caller keeps is read in place and left as it was, and an
// earlier result's memory large enough for the output is rendered into; the
// image is the one an ordinary request gives.
TEST_F(InvertTest, SharedSourceAndRecycledOutputGiveTheSameImage) {
  const OfxRectI b{-2, 1, 5, 4};
  instance->setDouble("amount", 0.8);
  const RgbaImage kept = ramp(b);
  RenderRequest plain;
  plain.source = kept;
  const std::vector<float> want = instance->render(plain).floats();

  // Holds 1000 floats, more than the 84 needed, all set to -1, so a leftover float or a leftover
  // length would differ from want.
  std::vector<float> storage(1000, -1.0f);
  // The address is taken before the move; moving a vector hands its buffer on, so the same address
  // in the result shows the storage was rendered into.
  const float* memory = storage.data();
  RenderRequest shared;
  shared.sharedSource = &kept;
  shared.outputAsRgba = true;
  shared.outputStorage = std::move(storage);
  const RenderResult r = instance->render(std::move(shared));
  ASSERT_EQ(r.status, kOfxStatOK);
  EXPECT_EQ(r.pixels, want);
  EXPECT_EQ(r.pixels.data(), memory);
  // The shared source must come out unchanged.
  EXPECT_EQ(kept.pixels, ramp(b).pixels);
}

TEST_F(InvertTest, RenderWindowAndOutputBoundsAreHonoured) {
  RenderRequest request;
  request.source = ramp({0, 0, 4, 4});
  // The source covers 0 to 4 in x and y, while the 4 by 4 output at 2 to 6 gives 16 pixels.
  request.outputBounds = OfxRectI{2, 2, 6, 6};  // half outside the source
  request.renderWindow = OfxRectI{2, 2, 6, 4};  // lower two rows only
  const RenderResult r = instance->render(request);
  ASSERT_EQ(r.status, kOfxStatOK);
  const auto out = r.floats();
  ASSERT_EQ(out.size(), 16u * 4u);
  // Pixel (3, 3) has red 0.3, which inverts to 0.7.
  EXPECT_FLOAT_EQ(pixelAt(out, r.bounds, 3, 3)[0], 1.f - 0.3f);  // inside source and window
  EXPECT_FLOAT_EQ(pixelAt(out, r.bounds, 5, 2)[0], 1.f);         // outside the source: black inverted
  EXPECT_FLOAT_EQ(pixelAt(out, r.bounds, 3, 4)[0], 0.f);         // outside the window: untouched
}

// Without a source frame the render still succeeds as if the input were transparent black: colours
// invert to 1 and alpha stays 0.
TEST_F(InvertTest, MissingSourceFrameAndUnsupportedOutput) {
  RenderRequest noSource;
  noSource.outputBounds = OfxRectI{0, 0, 2, 2};
  const RenderResult r = instance->render(noSource);
  ASSERT_EQ(r.status, kOfxStatOK);
  for (size_t i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(r.floats()[i], i % 4 == 3 ? 0.f : 1.f);

  RenderRequest bytes;
  bytes.source = ramp({0, 0, 2, 2});
  // Byte output is refused with kOfxStatErrUnsupported, yet a 2 by 2 buffer of 16 bytes is still
  // given and no image is left unreleased.
  bytes.outputDepth = kOfxBitDepthByte;
  const RenderResult b = instance->render(bytes);
  EXPECT_EQ(b.status, kOfxStatErrUnsupported);
  EXPECT_EQ(b.bytes.size(), 16u);
  EXPECT_EQ(b.imagesNotReleased, 0);

  const struct {
    const char* what;
    RenderRequest request;
  } invalid[] = {
      {"no source and no bounds", RenderRequest{}},
      {"empty bounds", [] { RenderRequest q; q.source = ramp({0, 0, 1, 1}); q.source->bounds = {0, 0, 0, 1}; q.source->pixels.clear(); return q; }()},
      {"pixels do not match bounds", [] { RenderRequest q; q.source = ramp({0, 0, 2, 2}); q.source->pixels.pop_back(); return q; }()},
      {"row too long for int row bytes", [] { RenderRequest q; q.outputBounds = OfxRectI{0, 0, 1 << 25, 1}; return q; }()},
      {"bounds whose width overflows int", [] { RenderRequest q; q.outputBounds = OfxRectI{-2000000000, 0, 2000000000, 1}; return q; }()},
      {"unknown depth", [] { RenderRequest q; q.source = ramp({0, 0, 1, 1}); q.outputDepth = "Deep"; return q; }()},
  };
  // Each malformed request gives kOfxStatErrValue; in the overflow case the width, 2000000000 -
  // (-2000000000) = 4000000000, is beyond the int maximum of 2147483647.
  for (const auto& c : invalid) EXPECT_EQ(instance->render(c.request).status, kOfxStatErrValue) << c.what;
}

TEST_F(InvertTest, OnePixelImageRenders) {
  RenderRequest request;
  request.source = RgbaImage{{0, 0, 1, 1}, {0.25f, 0.5f, 0.75f, 1.f}};
  const auto out = instance->render(request).floats();
  // Each colour becomes 1 minus itself, so red and blue swap values, green 0.5 stays 0.5 and alpha
  // 1 is kept.
  EXPECT_EQ(out, (std::vector<float>{0.75f, 0.5f, 0.25f, 1.f}));
}

TEST_F(InvertTest, AbortStopsTheRenderAtTheRequestedCall) {
  RenderRequest request;
  request.source = ramp({0, 0, 3, 5});
  request.threads = 1;  // one band, rows in order
  // Answers true once the number it is given reaches 3; the render makes exactly three abort
  // queries, and only rows 0 and 1 hold rendered values.
  request.abortAfter = [](int call) { return call >= 3; };
  const RenderResult r = instance->render(request);
  EXPECT_EQ(r.abortCalls, 3);
  const auto out = r.floats();
  // Red at x = 0 is 0 in the ramp, so a rendered pixel reads 1 and an unrendered one 0.
  EXPECT_FLOAT_EQ(pixelAt(out, r.bounds, 0, 1)[0], 1.f);  // rows 0 and 1 rendered
  EXPECT_FLOAT_EQ(pixelAt(out, r.bounds, 0, 2)[0], 0.f);  // row 2 on: aborted
  EXPECT_FLOAT_EQ(pixelAt(out, r.bounds, 0, 4)[0], 0.f);
}

TEST_F(InvertTest, ThreadCountsGiveTheSameImage) {
  RenderRequest request;
  request.source = ramp({0, 0, 9, 13});
  std::vector<float> first;
  // The output for the first thread count becomes the reference each other count must match
  // exactly.
  for (unsigned threads : {1u, 2u, 3u, 8u}) {
    request.threads = threads;
    const RenderResult r = instance->render(request);
    ASSERT_EQ(r.status, kOfxStatOK) << threads;
    EXPECT_EQ(r.abortCalls, 13) << threads;  // one per row, whatever the split
    if (first.empty()) first = r.floats();
    EXPECT_EQ(r.floats(), first) << threads;
  }
}

TEST_F(InvertTest, LeakCountersSeeWhatThePluginKeeps) {
  // With leak on, each of the three counters reports exactly one item kept.
  instance->setInt("leak", 1);
  RenderRequest request;
  request.source = ramp({0, 0, 2, 2});
  const RenderResult r = instance->render(request);
  EXPECT_EQ(r.imagesNotReleased, 1);
  EXPECT_EQ(r.imageMemoryNotFreed, 1);
  EXPECT_EQ(r.memoryNotFreed, 1);
}

TEST_F(InvertTest, RenderArgumentsReachThePlugin) {
  // Any local addresses serve as stream and queue; the plug-in logs the pointers it received,
  // which the expected line prints with %p.
  int queue = 0, stream = 0;
  RenderRequest request;
  request.source = ramp({0, 0, 2, 2});
  request.time = 12;
  request.cudaEnabled = true;
  request.cudaStream = &stream;
  request.openCLQueue = &queue;
  request.sequential = true;
  ASSERT_EQ(instance->render(request).status, kOfxStatOK);
  const auto messages = HostState::get().messages();
  ASSERT_FALSE(messages.empty());
  char expected[200];
  std::snprintf(expected, sizeof expected, "time=12 window=0,0,2,2 cuda=1 stream=%p opencl=0 queue=%p seq=1",
                static_cast<void*>(&stream), static_cast<void*>(&queue));
  // The last host message is the plug-in's log of its render arguments.
  EXPECT_EQ(messages.back().text, expected);
  EXPECT_EQ(messages.back().type, kOfxMessageLog);
}

TEST_F(InvertTest, IdentityAndPassThrough) {
  // At the default amount the effect is no identity; at amount 0 it names the Source clip at the
  // time asked.
  EXPECT_FALSE(instance->isIdentity(3).identity);
  instance->setDouble("amount", 0.0);
  const IdentityResult id = instance->isIdentity(3);
  EXPECT_TRUE(id.identity);
  EXPECT_EQ(id.clip, kOfxImageEffectSimpleSourceClipName);
  EXPECT_EQ(id.time, 3.0);

  RenderRequest request;
  request.source = ramp({0, 0, 2, 2});
  request.honourIdentity = true;
  // Cleared so that any message the render action logged would show.
  HostState::get().clearMessages();
  const RenderResult r = instance->render(request);
  EXPECT_TRUE(r.passedThrough);
  // The output is the source's pixels unchanged.
  EXPECT_EQ(r.floats(), request.source->pixels);
  EXPECT_TRUE(HostState::get().messages().empty());  // the render action never ran
}

TEST_F(InvertTest, InstanceChangedCarriesTypeNameAndReason) {
  // The default change reason is user edited; the plug-in writes type, name and reason into note,
  // which is read back.
  EXPECT_EQ(instance->paramChanged("amount"), kOfxStatOK);
  EXPECT_EQ(instance->getString("note"), "OfxTypeParameter amount OfxChangeUserEdited");
  EXPECT_EQ(instance->clipChanged("Source", kOfxChangePluginEdited), kOfxStatOK);
  EXPECT_EQ(instance->getString("note"), "OfxTypeClip Source OfxChangePluginEdited");
  // An unknown clip or parameter throws HostError.
  EXPECT_THROW(instance->clipChanged("Matte"), HostError);
  EXPECT_THROW(instance->paramChanged("nope"), HostError);
}

// The bundle pointer goes out of scope before the render, so the instance alone must keep the
// plug-in usable.
TEST(InvertInstances, InstancesKeepTheBundleLoaded) {
  std::unique_ptr<Instance> survivor;
  {
    auto bundle = openInvert();
    survivor = bundle->plugin().createInstance(kOfxImageEffectContextGeneral);
  }
  RenderRequest request;
  request.source = RgbaImage{{0, 0, 1, 1}, {0.f, 0.f, 0.f, 1.f}};
  // With no fixture here, message printing is switched off and back on by hand.
  HostState::get().printMessages = false;
  // An opaque black pixel inverts to white, with alpha 1 kept.
  EXPECT_EQ(survivor->render(request).floats(), (std::vector<float>{1.f, 1.f, 1.f, 1.f}));
  HostState::get().printMessages = true;
}

}  // namespace
