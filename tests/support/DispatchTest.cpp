// Entry points and the action dispatcher, driven through the plug-in's
// main entry with a test factory on the fake host.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "FakeHost.h"
#include "support/ofxsImageEffect.h"

namespace {

// Selects which exception failIfAsked throws. Each kind is paired with the status the dispatcher
// must return in the StatusMapping cases.
enum class Failure { None, Suite, BadAlloc, PropertyUnknown, HostInadequate, StdException, NonStd };
// Shared state between the tests and the objects the dispatcher itself creates and calls, which
// the tests cannot reach any other way.
Failure g_failure = Failure::None;
int g_loads = 0, g_renders = 0, g_destroyed = 0;
bool g_identity = false;
// Copies of the last render arguments and the last described context, inspected after the action
// returns.
OFX::RenderArguments g_lastRender;
OFX::ContextEnum g_lastContext = OFX::eContextNone;
std::string g_changed;

// Called at the start of describe, createInstance and render, so one switch drives failures
// through three different actions.
void failIfAsked() {
  switch (g_failure) {
    case Failure::None: return;
    case Failure::Suite: OFX::throwSuiteStatusException(kOfxStatErrValue);
    case Failure::BadAlloc: throw std::bad_alloc();
    case Failure::PropertyUnknown: throw OFX::Exception::PropertyUnknownToHost("x");
    case Failure::HostInadequate: throw OFX::Exception::HostInadequate("x");
    case Failure::StdException: throw std::runtime_error("x");
    case Failure::NonStd: throw 42;
  }
}

// The effect built by createInstance. Its overrides only record what the dispatcher passed, and
// the destructor count shows whether DestroyInstance deleted it.
class TestEffect : public OFX::ImageEffect {
 public:
  using OFX::ImageEffect::ImageEffect;
  ~TestEffect() override { ++g_destroyed; }
  void render(const OFX::RenderArguments& args) override {
    failIfAsked();
    g_lastRender = args;
    ++g_renders;
  }
  // When g_identity is set, it answers with the Source clip one frame later, so an identity query
  // at time 7 reports time 8.
  bool isIdentity(const OFX::IsIdentityArguments& args, OFX::Clip*& clip, double& time) override {
    if (!g_identity) return false;
    clip = fetchClip("Source");
    time = args.time + 1;
    return true;
  }
  // The prefixes let the tests tell whether an instance-changed action was routed as a parameter
  // change or a clip change.
  void changedParam(const OFX::InstanceChangedArgs&, const std::string& name) override { g_changed = "param " + name; }
  void changedClip(const OFX::InstanceChangedArgs&, const std::string& name) override { g_changed = "clip " + name; }
};

// Its identifier and its major and minor versions, 2 and 3, are what the entry points report for
// plug-in 0.
class TestFactory : public OFX::PluginFactoryHelper<TestFactory> {
 public:
  TestFactory() : OFX::PluginFactoryHelper<TestFactory>("org.test.Effect", 2, 3) {}
  void load() override { ++g_loads; }
  // The four version numbers become a four-value property whose third value is 4. Buffer and image
  // OpenCL support land in two separate properties, which the describe test reads back as true and
  // false.
  void describe(OFX::ImageEffectDescriptor& desc) override {
    failIfAsked();
    desc.setLabels("Test", "T", "Test effect");
    desc.setVersion(2, 3, 4, 5, "2.3.4");
    desc.addSupportedContext(OFX::eContextFilter);
    desc.addSupportedContext(OFX::eContextGeneral);
    desc.addSupportedBitDepth(OFX::eBitDepthFloat);
    desc.setSupportsOpenCLBuffersRender(true);
    desc.setSupportsOpenCLImagesRender(false);
    desc.setSupportsCudaRender(true);
  }
  // Defines one clip, a page with two children, a three-option choice and a double, giving the
  // describe-twice test fixed counts to compare.
  void describeInContext(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override {
    g_lastContext = context;
    desc.defineClip("Source")->addSupportedComponent(OFX::ePixelComponentRGBA);
    OFX::PageParamDescriptor* page = desc.definePageParam("Controls");
    OFX::ChoiceParamDescriptor* choice = desc.defineChoiceParam("stock");
    choice->appendOption("A");
    choice->appendOption("B");
    choice->appendOption("C");
    OFX::DoubleParamDescriptor* amount = desc.defineDoubleParam("amount");
    amount->setDefault(0.5);
    page->addChild(*choice);
    page->addChild(*amount);
  }
  // The failure check runs before the instance is built, so a failing case leaves no instance data
  // on the effect.
  OFX::ImageEffect* createInstance(OfxImageEffectHandle handle, OFX::ContextEnum) override {
    failIfAsked();
    return new TestEffect(handle);
  }
};

}  // namespace

// The factory list of this test "plug-in": the same factory, handed out
// twice per call, must still make one plug-in.
void OFX::Plugin::getPluginIDs(std::vector<OFX::PluginFactory*>& ids) {
  // A function-local static lives for the whole run. It is pushed twice, so the entry points must
  // fold the repeated pointer into one plug-in.
  static TestFactory factory;
  ids.push_back(&factory);
  ids.push_back(&factory);
}

namespace {

// Each test loads plug-in 0 against a freshly installed fake host, with an effect in the filter
// context that has a Source clip.
class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The globals outlive each test, so the switches, counters and change record are reset before
    // the host is installed.
    g_failure = Failure::None;
    g_identity = false;
    g_loads = g_renders = g_destroyed = 0;
    g_changed.clear();
    fake::host().install();
    plugin = OfxGetPlugin(0);
    ASSERT_NE(plugin, nullptr);
    plugin->setHost(&fake::host().ofxHost);
    effect.props.values[kOfxImageEffectPropContext] = {std::string(kOfxImageEffectContextFilter)};
    effect.clips["Source"] = std::make_unique<fake::Props>();
  }
  void TearDown() override { fake::Host::uninstall(); }

  // Argument sets that are not supplied reach mainEntry as null handles.
  OfxStatus run(const char* action, fake::Props* in = nullptr, fake::Props* out = nullptr) {
    return plugin->mainEntry(action, effect.handle(), in ? in->handle() : nullptr, out ? out->handle() : nullptr);
  }
  // Render inputs at time 7 with a window from 0,0 to 16,9; the lifecycle test reads these values
  // back from g_lastRender.
  fake::Props renderArgs() {
    fake::Props in;
    in.values[kOfxPropTime] = {7.0};
    in.values[kOfxImageEffectPropRenderScale] = {1.0, 1.0};
    in.values[kOfxImageEffectPropRenderWindow] = {0, 0, 16, 9};
    return in;
  }

  OfxPlugin* plugin = nullptr;
  fake::Effect effect;
};

// Runs without the fixture. Repeated counts stay 1, plug-in 0 keeps the same pointer, and indices
// 1 and -1 fall outside the single entry and give null.
TEST(EntryPoints, OneEntryPerFactoryWhateverTheNumberOfCalls) {
  EXPECT_EQ(OfxGetNumberOfPlugins(), 1);
  EXPECT_EQ(OfxGetNumberOfPlugins(), 1);
  OfxPlugin* first = OfxGetPlugin(0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(OfxGetPlugin(0), first);
  EXPECT_STREQ(first->pluginApi, "OfxImageEffectPluginAPI");
  EXPECT_EQ(first->apiVersion, 1);
  EXPECT_STREQ(first->pluginIdentifier, "org.test.Effect");
  EXPECT_EQ(first->pluginVersionMajor, 2u);
  EXPECT_EQ(first->pluginVersionMinor, 3u);
  EXPECT_NE(first->setHost, nullptr);
  EXPECT_NE(first->mainEntry, nullptr);
  EXPECT_EQ(OfxGetPlugin(1), nullptr);
  EXPECT_EQ(OfxGetPlugin(-1), nullptr);
}

TEST_F(DispatchTest, LoadNeedsPropertyImageEffectAndParameterSuites) {
  EXPECT_EQ(run(kOfxActionLoad), kOfxStatOK);
  EXPECT_EQ(g_loads, 1);
  // setHost has to be called again for the plug-in to see a host without the parameter suite. Load
  // then fails before the factory's load runs, so the counter stays at 1.
  fake::host().withParameter = false;
  plugin->setHost(&fake::host().ofxHost);
  EXPECT_EQ(run(kOfxActionLoad), kOfxStatErrMissingHostFeature);
  EXPECT_EQ(g_loads, 1);
}

struct FailureCase {
  Failure failure;
  OfxStatus status;
};

class StatusMapping : public DispatchTest, public ::testing::WithParamInterface<FailureCase> {};

// Describe and CreateInstance both pass through failIfAsked, so each exception kind must surface
// as the same status from both actions.
TEST_P(StatusMapping, ExceptionsBecomeStatuses) {
  g_failure = GetParam().failure;
  EXPECT_EQ(run(kOfxActionDescribe), GetParam().status);
  EXPECT_EQ(run(kOfxActionCreateInstance), GetParam().status);
  if (GetParam().failure == Failure::None) {
    EXPECT_EQ(run(kOfxActionDestroyInstance), kOfxStatOK);
  } else {
    EXPECT_EQ(effect.props.count(kOfxPropInstanceData), 0u);  // nothing half-made is left behind
  }
}

INSTANTIATE_TEST_SUITE_P(Exceptions, StatusMapping,
                         ::testing::Values(FailureCase{Failure::None, kOfxStatOK},
                                           FailureCase{Failure::Suite, kOfxStatErrValue},
                                           FailureCase{Failure::BadAlloc, kOfxStatErrMemory},
                                           FailureCase{Failure::PropertyUnknown, kOfxStatErrMissingHostFeature},
                                           FailureCase{Failure::HostInadequate, kOfxStatErrMissingHostFeature},
                                           FailureCase{Failure::StdException, kOfxStatFailed},
                                           FailureCase{Failure::NonStd, kOfxStatErrUnknown}));

class UnhandledAction : public DispatchTest, public ::testing::WithParamInterface<const char*> {};

// Unhandled actions reply default before any instance exists, including a name that is no API
// action at all.
TEST_P(UnhandledAction, RepliesDefaultEvenWithoutInstance) { EXPECT_EQ(run(GetParam()), kOfxStatReplyDefault); }

INSTANTIATE_TEST_SUITE_P(Actions, UnhandledAction,
                         ::testing::Values(kOfxImageEffectActionGetRegionOfDefinition,
                                           kOfxImageEffectActionGetRegionsOfInterest,
                                           kOfxImageEffectActionGetTimeDomain, kOfxImageEffectActionGetFramesNeeded,
                                           "NoSuchAction"));

// These actions need the instance that CreateInstance stores; without it they report a bad handle.
TEST_F(DispatchTest, InstanceActionsWithoutInstanceAreBadHandle) {
  auto in = renderArgs();
  EXPECT_EQ(run(kOfxImageEffectActionRender, &in), kOfxStatErrBadHandle);
  EXPECT_EQ(run(kOfxActionDestroyInstance), kOfxStatErrBadHandle);
  EXPECT_EQ(run(kOfxImageEffectActionGetClipPreferences), kOfxStatErrBadHandle);
}

TEST_F(DispatchTest, InstanceLifecycle) {
  ASSERT_EQ(run(kOfxActionCreateInstance), kOfxStatOK);
  ASSERT_NE(effect.props.get<void*>(kOfxPropInstanceData), nullptr);

  auto in = renderArgs();
  ASSERT_EQ(run(kOfxImageEffectActionRender, &in), kOfxStatOK);
  EXPECT_EQ(g_renders, 1);
  EXPECT_EQ(g_lastRender.time, 7.0);
  EXPECT_EQ(g_lastRender.renderWindow.x2, 16);
  EXPECT_EQ(g_lastRender.renderWindow.y2, 9);
  EXPECT_FALSE(g_lastRender.isEnabledOpenCLRender || g_lastRender.isEnabledCudaRender ||
               g_lastRender.isEnabledMetalRender);  // host without GPU properties

  // CUDA is enabled, so its stream pointer is passed through. An OpenCL queue is present but
  // OpenCL is not enabled, so no queue reaches the effect.
  int stream = 0, queue = 0;
  in.values[kOfxImageEffectPropCudaEnabled] = {1};
  in.values[kOfxImageEffectPropCudaStream] = {static_cast<void*>(&stream)};
  in.values[kOfxImageEffectPropOpenCLCommandQueue] = {static_cast<void*>(&queue)};  // not enabled
  ASSERT_EQ(run(kOfxImageEffectActionRender, &in), kOfxStatOK);
  EXPECT_TRUE(g_lastRender.isEnabledCudaRender);
  EXPECT_EQ(g_lastRender.pCudaStream, &stream);
  EXPECT_EQ(g_lastRender.pOpenCLCmdQ, nullptr);

  fake::Props out;
  // With g_identity off the reply is default, and no clip name is written to out.
  EXPECT_EQ(run(kOfxImageEffectActionIsIdentity, &in, &out), kOfxStatReplyDefault);
  EXPECT_EQ(out.count(kOfxPropName), 0u);
  g_identity = true;
  ASSERT_EQ(run(kOfxImageEffectActionIsIdentity, &in, &out), kOfxStatOK);
  EXPECT_EQ(out.get<std::string>(kOfxPropName), "Source");
  EXPECT_EQ(out.get<double>(kOfxPropTime), 8.0);

  fake::Props change;
  change.values[kOfxPropType] = {std::string(kOfxTypeParameter)};
  change.values[kOfxPropName] = {std::string("amount")};
  change.values[kOfxPropChangeReason] = {std::string(kOfxChangeUserEdited)};
  change.values[kOfxPropTime] = {0.0};
  EXPECT_EQ(run(kOfxActionInstanceChanged, &change), kOfxStatOK);
  EXPECT_EQ(g_changed, "param amount");
  change.values[kOfxPropType] = {std::string(kOfxTypeClip)};
  change.values[kOfxPropName] = {std::string("Source")};
  EXPECT_EQ(run(kOfxActionInstanceChanged, &change), kOfxStatOK);
  EXPECT_EQ(g_changed, "clip Source");

  // A suite status thrown from render comes back as that same status, and the instance can still
  // be destroyed below.
  g_failure = Failure::Suite;
  EXPECT_EQ(run(kOfxImageEffectActionRender, &in), kOfxStatErrValue);
  g_failure = Failure::None;

  // Destroy deletes the effect once and clears the instance pointer, after which render reports a
  // bad handle again.
  ASSERT_EQ(run(kOfxActionDestroyInstance), kOfxStatOK);
  EXPECT_EQ(g_destroyed, 1);
  EXPECT_EQ(effect.props.get<void*>(kOfxPropInstanceData), nullptr);
  EXPECT_EQ(run(kOfxImageEffectActionRender, &in), kOfxStatErrBadHandle);
}

// Runs both describe actions twice on the same effect. Counts of 2 contexts, 1 depth, 1 component,
// 3 options and 2 page children show that the second pass did not append to the first.
TEST_F(DispatchTest, DescribingTwiceGivesNoDuplicates) {
  fake::Props in;
  in.values[kOfxImageEffectPropContext] = {std::string(kOfxImageEffectContextGeneral)};
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_EQ(run(kOfxActionDescribe), kOfxStatOK);
    ASSERT_EQ(run(kOfxImageEffectActionDescribeInContext, &in), kOfxStatOK);
  }
  EXPECT_EQ(g_lastContext, OFX::eContextGeneral);
  const fake::Props& props = effect.props;
  ASSERT_EQ(props.count(kOfxImageEffectPropSupportedContexts), 2u);
  EXPECT_EQ(props.get<std::string>(kOfxImageEffectPropSupportedContexts, 1), kOfxImageEffectContextGeneral);
  EXPECT_EQ(props.count(kOfxImageEffectPropSupportedPixelDepths), 1u);
  EXPECT_EQ(effect.clips.at("Source")->count(kOfxImageEffectPropSupportedComponents), 1u);
  const fake::Props& choice = effect.params.at("stock")->props;
  ASSERT_EQ(choice.count(kOfxParamPropChoiceOption), 3u);
  EXPECT_EQ(choice.get<std::string>(kOfxParamPropChoiceOption, 2), "C");
  // Option labels are no standard property: hosts refuse them.
  EXPECT_EQ(choice.count("OfxParamPropChoiceLabelOption"), 0u);
  const fake::Props& page = effect.params.at("Controls")->props;
  ASSERT_EQ(page.count(kOfxParamPropPageChild), 2u);
  EXPECT_EQ(page.get<std::string>(kOfxParamPropPageChild, 1), "amount");

  ASSERT_EQ(props.count(kOfxPropVersion), 4u);
  EXPECT_EQ(props.get<int>(kOfxPropVersion, 2), 4);
  EXPECT_EQ(props.get<std::string>(kOfxPropVersionLabel), "2.3.4");
  EXPECT_EQ(props.get<std::string>(kOfxImageEffectPropOpenCLRenderSupported), "true");
  EXPECT_EQ(props.get<std::string>(kOfxImageEffectPropOpenCLSupported), "false");
  EXPECT_EQ(props.get<std::string>(kOfxImageEffectPropCudaRenderSupported), "true");
}

// Describe tolerates a host that rejects the GPU support properties, but a rejected label property
// fails it as a missing host feature.
TEST_F(DispatchTest, OptionalPropertiesUnknownToHostDoNotFailDescribe) {
  effect.props.unknown = {kOfxImageEffectPropOpenCLRenderSupported, kOfxImageEffectPropOpenCLSupported,
                          kOfxImageEffectPropCudaRenderSupported};
  EXPECT_EQ(run(kOfxActionDescribe), kOfxStatOK);
  effect.props.unknown = {kOfxPropLabel};  // a required one
  EXPECT_EQ(run(kOfxActionDescribe), kOfxStatErrMissingHostFeature);
}

// An unknown context string is refused before describeInContext runs, so no context is recorded.
TEST_F(DispatchTest, UnknownContextIsUnsupported) {
  fake::Props in;
  in.values[kOfxImageEffectPropContext] = {std::string("OfxImageEffectContextSomethingElse")};
  EXPECT_EQ(run(kOfxImageEffectActionDescribeInContext, &in), kOfxStatErrUnsupported);
  EXPECT_EQ(g_lastContext, OFX::eContextNone);
}

TEST_F(DispatchTest, ParametersAreFetchedByKindAndReadAtTime) {
  fake::Props in;
  in.values[kOfxImageEffectPropContext] = {std::string(kOfxImageEffectContextFilter)};
  ASSERT_EQ(run(kOfxImageEffectActionDescribeInContext, &in), kOfxStatOK);
  effect.params.at("amount")->doubleValue = 0.25;
  effect.params.at("stock")->intValue = 2;
  // Describing first gives the fake effect its parameters; the instance is then built directly on
  // the effect handle.
  TestEffect instance(effect.handle());
  EXPECT_EQ(instance.fetchDoubleParam("amount")->getValueAtTime(3.0), 0.25);
  EXPECT_EQ(instance.fetchChoiceParam("stock")->getValueAtTime(3.0), 2);
  EXPECT_EQ(instance.fetchChoiceParam("stock")->getNOptions(), 3);
  // Unary plus turns each captureless lambda into a plain function pointer, so the braced list has
  // a single element type. A fetch of the wrong kind, or of an unknown name, must throw a suite
  // exception carrying kOfxStatErrUnknown.
  for (auto fetchWrongKind : {+[](TestEffect& e) { e.fetchChoiceParam("amount"); },
                              +[](TestEffect& e) { e.fetchDoubleParam("stock"); },
                              +[](TestEffect& e) { e.fetchDoubleParam("missing"); }}) {
    try {
      fetchWrongKind(instance);
      ADD_FAILURE() << "no exception";
    } catch (const OFX::Exception::Suite& e) {
      EXPECT_EQ(e.status(), kOfxStatErrUnknown);
    }
  }
  // A missing clip throws the same exception type; its status is not checked here.
  EXPECT_THROW(instance.fetchClip("Missing"), OFX::Exception::Suite);
}

}  // namespace
