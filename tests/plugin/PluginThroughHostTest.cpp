// The built bundle driven through the command-line host's OpenFX
// implementation, exactly as a host application drives it.
#include <dlfcn.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Bundle.h"
#include "Instance.h"
#include "Plugin.h"

namespace fs = std::filesystem;
using namespace emulsa::host;

namespace {

const fs::path kBundle = EMULSA_BUNDLE_PATH;

// The plug-in opens its log when it is loaded, so the variable is set before
// any test runs.
const fs::path& logPath() {
  static const fs::path path = [] {
    fs::path p = fs::temp_directory_path() / ("emulsa-plugin-test-" + std::to_string(getpid()) + ".log");
    setenv("OFX_PLUGIN_LOGFILE", p.c_str(), 1);
    return p;
  }();
  return path;
}
[[maybe_unused]] const fs::path& s_logPathAtStart = logPath();

std::string readFrom(const fs::path& path, std::uintmax_t offset) {
  std::ifstream in(path);
  in.seekg(std::streamoff(offset));
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::uintmax_t logSize() {
  std::error_code ec;
  const auto size = fs::file_size(logPath(), ec);
  return ec ? 0 : size;
}

Plugin& plugin() {
  static std::shared_ptr<Bundle> bundle = Bundle::open(kBundle);
  return bundle->plugin("com.ORVAOpenFX.ORVAReelhue");
}

// A small frame with a gradient, coloured patches, a highlight and varying alpha.
RgbaImage testFrame(int width, int height, OfxRectI origin = {0, 0, 0, 0}) {
  RgbaImage image;
  image.bounds = {origin.x1, origin.y1, origin.x1 + width, origin.y1 + height};
  image.pixels.resize(size_t(width) * size_t(height) * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      float* p = &image.pixels[(size_t(y) * size_t(width) + size_t(x)) * 4];
      p[0] = 0.1f + 0.6f * float(x) / float(std::max(1, width - 1));
      p[1] = 0.2f + 0.5f * float(y) / float(std::max(1, height - 1));
      p[2] = (x / 4 + y / 4) % 2 ? 0.7f : 0.3f;
      p[3] = float((x + y) % 5) / 4.0f;
      if (x == width / 2 && y == height / 2) p[0] = p[1] = p[2] = 0.95f;
    }
  }
  return image;
}

RenderResult renderFrame(Instance& instance, const RgbaImage& source, double time = 1.0, unsigned threads = 2) {
  RenderRequest request;
  request.time = time;
  request.source = source;
  request.threads = threads;
  return instance.render(request);
}

void expectNoLeaks(const RenderResult& r) {
  EXPECT_EQ(r.imagesNotReleased, 0);
  EXPECT_EQ(r.imageMemoryNotFreed, 0);
  EXPECT_EQ(r.memoryNotFreed, 0);
}

// ---------------------------------------------------------------- description

TEST(PluginDescription, AskingTwiceForThePluginListGivesOneFactory) {
  const fs::path binary = kBundle / "Contents/Linux-x86-64/ORVA-Emulsa.ofx";
  void* library = dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto count = reinterpret_cast<int (*)()>(dlsym(library, "OfxGetNumberOfPlugins"));
  auto get = reinterpret_cast<OfxPlugin* (*)(int)>(dlsym(library, "OfxGetPlugin"));
  ASSERT_TRUE(count && get);
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(count(), 1);
  OfxPlugin* first = get(0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(get(0), first);
  EXPECT_EQ(get(1), nullptr);
  EXPECT_EQ(get(-1), nullptr);
  EXPECT_STREQ(first->pluginApi, "OfxImageEffectPluginAPI");
  EXPECT_EQ(first->apiVersion, 1);
  EXPECT_STREQ(first->pluginIdentifier, "com.ORVAOpenFX.ORVAReelhue");
  EXPECT_EQ(first->pluginVersionMajor, 1u);
  EXPECT_EQ(first->pluginVersionMinor, 0u);
  dlclose(library);
}

TEST(PluginDescription, EffectWideProperties) {
  const PropertySet& p = plugin().descriptor().props;
  for (const char* label : {kOfxPropLabel, kOfxPropShortLabel, kOfxPropLongLabel})
    EXPECT_EQ(p.getString(label), "ORVA Emulsa") << label;
  EXPECT_EQ(p.getString(kOfxImageEffectPluginPropGrouping), "ORVA Effects");
  EXPECT_EQ(p.getString(kOfxPropPluginDescription), "Apply ORVA Print Film Emulation");
  EXPECT_EQ(p.getInts(kOfxPropVersion), (std::vector<int>{1, 0, 2, 0}));
  EXPECT_EQ(p.getString(kOfxPropVersionLabel), "1.0.2");
  EXPECT_EQ(p.getStrings(kOfxImageEffectPropSupportedContexts),
            (std::vector<std::string>{kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral}));
  EXPECT_EQ(p.getStrings(kOfxImageEffectPropSupportedPixelDepths), (std::vector<std::string>{kOfxBitDepthFloat}));

  const struct {
    const char* name;
    int value;
  } flags[] = {{kOfxImageEffectPluginPropSingleInstance, 0},
               {kOfxImageEffectPluginPropHostFrameThreading, 0},
               {kOfxImageEffectPropSupportsMultiResolution, 0},
               {kOfxImageEffectPropSupportsTiles, 0},
               {kOfxImageEffectPropTemporalClipAccess, 0},
               {kOfxImageEffectPluginPropFieldRenderTwiceAlways, 0},
               {kOfxImageEffectPropSupportsMultipleClipPARs, 0}};
  for (const auto& f : flags) EXPECT_EQ(p.getInt(f.name, 0, -1), f.value) << f.name;

  const struct {
    const char* name;
    const char* value;
  } gpu[] = {{kOfxImageEffectPropOpenCLRenderSupported, "true"},
             {kOfxImageEffectPropOpenCLSupported, "false"},
#ifdef EMULSA_HAS_CUDA
             {kOfxImageEffectPropCudaRenderSupported, "true"},
             {kOfxImageEffectPropCudaStreamSupported, "true"}};
#else
             {kOfxImageEffectPropCudaRenderSupported, "false"},
             {kOfxImageEffectPropCudaStreamSupported, "false"}};
#endif
  for (const auto& g : gpu) EXPECT_EQ(p.getString(g.name), g.value) << g.name;
  // Left at the host's default.
  EXPECT_NE(p.getString(kOfxImageEffectPropMetalRenderSupported), "true");
}

struct ParamExpectation {
  const char* name;
  const char* type;
  const char* label;
  const char* hint;
  std::vector<std::string> options;  // choices only
};

const std::vector<ParamExpectation>& controls() {
  static const std::vector<ParamExpectation> c = {
      {"negStock", kOfxParamTypeChoice, "Grain (Negative Stock)", "Pick a Negative Stock", {"500T", "200T", "50D"}},
      {"detail", kOfxParamTypeDouble, "Detail", "Scales the detail strength", {}},
      {"grain", kOfxParamTypeDouble, "Grain Intensity", "Scales the grain intensity", {}},
      {"halation", kOfxParamTypeDouble, "Halation Intensity", "Scales the halation intensity", {}},
      {"printStock", kOfxParamTypeChoice, "Color (Print+Process)", "Pick a Print Stock",
       {"Premiere", "Classic", "Live", "Reversal", "BleachBypass"}},
      {"color", kOfxParamTypeDouble, "Color Intensity", "Blends the color strength", {}},
      {"weave", kOfxParamTypeDouble, "Gate Weave", "Scales the film weave intensity", {}},
      {"colorSpaceTransform", kOfxParamTypeChoice, "I/O Space", "Select the transfer curve of your timeline",
       // A saved project stores the index: new spaces only ever go at the end.
       {"Densa4/Prima4", "Linear/Prima4", "Densa3/Prima3", "Linear/Prima3", "Rec.709 (display)", "sRGB (display)"}},
  };
  return c;
}

class PluginContextDescription : public ::testing::TestWithParam<const char*> {};

TEST_P(PluginContextDescription, ClipsAndParametersMatchTheDesign) {
  const Effect& d = plugin().contextDescriptor(GetParam());

  ASSERT_EQ(d.clips.size(), 2u);
  const Clip* source = d.findClip("Source");
  const Clip* output = d.findClip("Output");
  ASSERT_TRUE(source && output);
  EXPECT_EQ(source->props.getStrings(kOfxImageEffectPropSupportedComponents),
            (std::vector<std::string>{kOfxImageComponentRGBA}));
  EXPECT_EQ(source->props.getInt(kOfxImageEffectPropTemporalClipAccess, 0, -1), 0);
  EXPECT_EQ(source->props.getInt(kOfxImageEffectPropSupportsTiles, 0, -1), 0);
  EXPECT_EQ(source->props.getInt(kOfxImageClipPropIsMask, 0, -1), 0);
  EXPECT_EQ(output->props.getStrings(kOfxImageEffectPropSupportedComponents),
            (std::vector<std::string>{kOfxImageComponentRGBA, kOfxImageComponentAlpha}));
  EXPECT_EQ(output->props.getInt(kOfxImageEffectPropSupportsTiles, 0, -1), 0);

  const auto& params = d.params.params;
  ASSERT_EQ(params.size(), 10u);  // page, eight controls, version
  EXPECT_EQ(params[0]->name, "Controls");
  EXPECT_EQ(params[0]->type, kOfxParamTypePage);
  std::vector<std::string> expectedChildren;
  for (const auto& c : controls()) expectedChildren.push_back(c.name);
  EXPECT_EQ(params[0]->props.getStrings(kOfxParamPropPageChild), expectedChildren);

  for (size_t i = 0; i < controls().size(); ++i) {
    const ParamExpectation& want = controls()[i];
    const Param& got = *params[i + 1];
    SCOPED_TRACE(want.name);
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.type, want.type);
    EXPECT_EQ(got.props.getString(kOfxParamPropScriptName), want.name);
    for (const char* label : {kOfxPropLabel, kOfxPropShortLabel, kOfxPropLongLabel})
      EXPECT_EQ(got.props.getString(label), want.label) << label;
    EXPECT_EQ(got.props.getString(kOfxParamPropHint), want.hint);
    EXPECT_EQ(got.props.getInt(kOfxParamPropEnabled, 0, -1), 1);
    if (got.type == kOfxParamTypeChoice) {
      EXPECT_EQ(got.props.getStrings(kOfxParamPropChoiceOption), want.options);
      EXPECT_EQ(got.props.getInt(kOfxParamPropDefault, 0, -1), 0);
      EXPECT_FALSE(got.props.has("OfxParamPropChoiceLabelOption"));
      EXPECT_EQ(got.props.getInt(kOfxParamPropSecret, 0, -1), 0);
    } else {
      const bool isWeave = want.name == std::string("weave");
      EXPECT_EQ(got.props.getDouble(kOfxParamPropDefault), isWeave ? 0.0 : 1.0);
      EXPECT_EQ(got.props.getDoubles(kOfxParamPropMin), std::vector<double>{0.0});
      EXPECT_EQ(got.props.getDoubles(kOfxParamPropMax), std::vector<double>{1.0});
      EXPECT_EQ(got.props.getDoubles(kOfxParamPropDisplayMin), std::vector<double>{0.0});
      EXPECT_EQ(got.props.getDoubles(kOfxParamPropDisplayMax), std::vector<double>{1.0});
      EXPECT_DOUBLE_EQ(got.props.getDouble(kOfxParamPropIncrement), 0.1);
      EXPECT_EQ(got.props.getString(kOfxParamPropDoubleType), kOfxParamDoubleTypeScale);
      EXPECT_EQ(got.props.getInt(kOfxParamPropSecret, 0, -1), want.name == std::string("detail") ? 1 : 0);
      EXPECT_EQ(got.props.getInt(kOfxParamPropAnimates, 0, -1), 1);
    }
  }

  const Param& version = *params[9];
  EXPECT_EQ(version.name, "version");
  EXPECT_EQ(version.type, kOfxParamTypeString);
  EXPECT_EQ(version.props.getString(kOfxPropLabel), "Version");
  EXPECT_EQ(version.props.getString(kOfxParamPropDefault), "1.0.2");
  EXPECT_EQ(version.props.getInt(kOfxParamPropEnabled, 0, -1), 0);
  EXPECT_EQ(version.props.getString(kOfxParamPropParent), "");
}

INSTANTIATE_TEST_SUITE_P(BothContexts, PluginContextDescription,
                         ::testing::Values(kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral));

// ---------------------------------------------------------------- instance

TEST(PluginInstance, FreshInstanceShowsTheDefaults) {
  auto instance = plugin().createInstance();
  EXPECT_EQ(instance->getDouble("weave"), 0.0);
  for (const char* name : {"grain", "halation", "color", "detail"}) EXPECT_EQ(instance->getDouble(name), 1.0) << name;
  for (const char* name : {"negStock", "printStock", "colorSpaceTransform"}) EXPECT_EQ(instance->getInt(name), 0);
  EXPECT_EQ(instance->getString("version"), "1.0.2");
  EXPECT_EQ(instance->param("detail").props.getInt(kOfxParamPropSecret, 0, -1), 1);
}

// Hosts may create an instance for every frame: instances share the
// process's conversion tables instead of building their own (3 MB each), so
// a thousand of them alive at once take next to no memory and all render.
TEST(PluginInstance, AThousandInstancesShareTheConversionTables) {
  const auto residentBytes = [] {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
  };
  plugin().createInstance();  // the tables exist from here on
  const long before = residentBytes();
  std::vector<std::unique_ptr<Instance>> instances;
  for (int i = 0; i < 1000; ++i) {
    instances.push_back(plugin().createInstance());
    instances.back()->setInt("colorSpaceTransform", i % 6);
  }
  const long perInstance = (residentBytes() - before) / 1000;
#if defined(__SANITIZE_THREAD__)
  // The thread sanitizer's shadow of every allocation dwarfs what is measured.
  (void)perInstance;
#else
#if defined(__SANITIZE_ADDRESS__)
  // The address sanitizer's red zones and allocation records take their share.
  constexpr long kBound = 1024 * 1024;
#else
  constexpr long kBound = 256 * 1024;
#endif
  EXPECT_LT(perInstance, kBound) << "bytes per live instance";
#endif
  RgbaImage frame;
  frame.bounds = {0, 0, 4, 2};
  frame.pixels.assign(4 * 2 * 4, 0.4f);
  for (size_t i : {size_t(0), size_t(997), size_t(999)}) {
    RenderRequest request;
    request.time = 1.0;
    request.source = frame;
    EXPECT_EQ(instances[i]->render(request).status, kOfxStatOK) << "instance " << i;
  }
}

TEST(PluginInstance, IdentityOnlyWhenAllFourIntensitiesAreZero) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double grain, halation, color, weave;
    bool identity;
  } cases[] = {{0, 0, 0, 0, true},   {0, 0, 0.001, 0, false}, {0.5, 0, 0, 0, false},
               {0, 0.2, 0, 0, false}, {0, 0, 0, 1, false},     {nan, 0, 0, 0, false},
               {0, 0, 0, nan, false}, {-0.0, 0, 0, 0, true}};
  for (const Case& c : cases) {
    auto instance = plugin().createInstance();
    // Neither detail nor the choices take part.
    instance->setDouble("detail", 0.3);
    instance->setChoice("negStock", "50D");
    instance->setChoice("printStock", "Live");
    instance->setChoice("colorSpaceTransform", "Linear/Prima3");
    instance->setDouble("grain", c.grain);
    instance->setDouble("halation", c.halation);
    instance->setDouble("color", c.color);
    instance->setDouble("weave", c.weave);
    const IdentityResult r = instance->isIdentity(7.0);
    EXPECT_EQ(r.identity, c.identity) << c.grain << " " << c.halation << " " << c.color << " " << c.weave;
    if (c.identity) {
      EXPECT_EQ(r.clip, "Source");
      EXPECT_EQ(r.time, 7.0);
    }
  }
}

// Grain and weave change the picture every frame of a held input; the host
// must be told, or a caching host shows frozen grain.
TEST(PluginInstance, OutputIsFrameVaryingWhenGrainOrWeaveIsOn) {
  struct Case {
    double grain, weave;
    bool varying;
  } cases[] = {{1.0, 0.0, true}, {0.0, 0.5, true}, {0.0, 0.0, false}, {0.3, 1.0, true}, {0.0, -0.5, false}};
  for (const Case& c : cases) {
    auto instance = plugin().createInstance();
    instance->setDouble("grain", c.grain);
    instance->setDouble("weave", c.weave);
    // Halation and colour do not vary with the frame.
    instance->setDouble("halation", 1.0);
    instance->setDouble("color", 1.0);
    const ClipPreferences prefs = instance->clipPreferences();
    EXPECT_EQ(prefs.status, kOfxStatOK);
    EXPECT_EQ(prefs.frameVarying, c.varying) << "grain " << c.grain << " weave " << c.weave;
  }
  // The host is told to ask again when either changes.
  const auto slaves = plugin().contextDescriptor(kOfxImageEffectContextFilter).props.getStrings(
      kOfxImageEffectPropClipPreferencesSlaveParam);
  EXPECT_EQ(slaves, (std::vector<std::string>{"grain", "weave"}));
}

TEST(PluginInstance, ChangesLeaveEveryControlEnabled) {
  auto instance = plugin().createInstance();
  auto disableAll = [&] {
    for (const auto& c : controls()) instance->param(c.name).props.setInt(kOfxParamPropEnabled, 0);
  };
  auto enabledCount = [&] {
    int n = 0;
    for (const auto& c : controls()) n += instance->param(c.name).props.getInt(kOfxParamPropEnabled);
    return n;
  };
  const int reEnabled = int(controls().size()) - 1;  // printStock is never touched

  disableAll();
  EXPECT_TRUE(succeeded(instance->paramChanged("grain")));
  EXPECT_EQ(enabledCount(), reEnabled);

  disableAll();
  EXPECT_TRUE(succeeded(instance->paramChanged("version", kOfxChangePluginEdited)));
  EXPECT_EQ(enabledCount(), reEnabled);

  disableAll();
  EXPECT_TRUE(succeeded(instance->clipChanged("Source")));
  EXPECT_EQ(enabledCount(), reEnabled);

  disableAll();
  EXPECT_TRUE(succeeded(instance->clipChanged("Output")));
  EXPECT_EQ(enabledCount(), 0);
}

// ---------------------------------------------------------------- render

TEST(PluginRender, RendersEveryStockLookAndIoSpaceWithFiniteOutputAndSourceAlpha) {
  const RgbaImage source = testFrame(40, 24);
  for (const char* neg : {"500T", "200T", "50D"}) {
    for (const char* look : {"Premiere", "Classic", "Live", "Reversal", "BleachBypass"}) {
      for (const char* space : {"Densa4/Prima4", "Linear/Prima4", "Densa3/Prima3", "Linear/Prima3"}) {
        auto instance = plugin().createInstance();
        instance->setChoice("negStock", neg);
        instance->setChoice("printStock", look);
        instance->setChoice("colorSpaceTransform", space);
        instance->setDouble("weave", 0.7);
        const RenderResult r = renderFrame(*instance, source);
        SCOPED_TRACE(std::string(neg) + " " + look + " " + space);
        ASSERT_EQ(r.status, kOfxStatOK);
        expectNoLeaks(r);
        const std::vector<float> out = r.floats();
        ASSERT_EQ(out.size(), source.pixels.size());
        bool changed = false;
        for (size_t i = 0; i < out.size(); ++i) {
          if (i % 4 == 3) {
            ASSERT_EQ(std::memcmp(&out[i], &source.pixels[i], sizeof(float)), 0) << "alpha at " << i / 4;
          } else {
            ASSERT_TRUE(std::isfinite(out[i])) << i;
            changed |= out[i] != source.pixels[i];
          }
        }
        EXPECT_TRUE(changed);
      }
    }
  }
}

TEST(PluginRender, SameFrameTwiceAndWithOneOrTwoThreadsGivesIdenticalBytes) {
  const RgbaImage source = testFrame(130, 70);
  auto instance = plugin().createInstance();
  instance->setDouble("weave", 1.0);
  const RenderResult a = renderFrame(*instance, source, 5.0, 1);
  const RenderResult b = renderFrame(*instance, source, 5.0, 1);
  const RenderResult c = renderFrame(*instance, source, 5.0, 2);
  ASSERT_EQ(a.status, kOfxStatOK);
  EXPECT_EQ(a.bytes, b.bytes);
  EXPECT_EQ(a.bytes, c.bytes);
  // The grain changes from frame to frame.
  const RenderResult next = renderFrame(*instance, source, 6.0, 2);
  EXPECT_NE(a.bytes, next.bytes);
}

TEST(PluginRender, WeaveZeroSkipsTheWeaveStage) {
  const RgbaImage source = testFrame(32, 32);
  auto instance = plugin().createInstance();
  instance->setDouble("weave", 0.0);
  auto before = logSize();
  ASSERT_EQ(renderFrame(*instance, source).status, kOfxStatOK);
  const std::string withoutWeave = readFrom(logPath(), before);
  instance->setDouble("weave", 0.25);
  before = logSize();
  ASSERT_EQ(renderFrame(*instance, source).status, kOfxStatOK);
  const std::string withWeave = readFrom(logPath(), before);
  auto cpuRuns = [](const std::string& log) {
    size_t n = 0;
    for (size_t at = log.find("processing via CPU"); at != std::string::npos; at = log.find("processing via CPU", at + 1))
      ++n;
    return n;
  };
  ASSERT_GT(cpuRuns(withoutWeave), 0u);
  EXPECT_EQ(cpuRuns(withWeave), cpuRuns(withoutWeave) + 1);
}

TEST(PluginRender, AbortDuringSharpenSkipsTheRestAndReturnsNormally) {
  const int height = 16;
  const RgbaImage source = testFrame(24, height);
  auto instance = plugin().createInstance();
  RenderRequest request;
  request.time = 1.0;
  request.source = source;
  request.threads = 1;
  // Call 1 is the check before the planar conversion, then one per row of it;
  // the next call is the check before sharpening.
  request.abortAfter = [](int n) { return n >= height + 2; };
  const auto before = logSize();
  const RenderResult r = instance->render(request);
  const std::string log = readFrom(logPath(), before);
  EXPECT_EQ(r.status, kOfxStatOK);
  expectNoLeaks(r);
  for (const char* stage : {"detail - sharpen", "detail - blur", "halation", "grain", "convert dst to interleaved",
                            "Color", "DONE"})
    EXPECT_NE(log.find(stage), std::string::npos) << stage;
  size_t cpuRuns = 0;
  for (size_t at = log.find("processing via CPU"); at != std::string::npos; at = log.find("processing via CPU", at + 1))
    ++cpuRuns;
  EXPECT_EQ(cpuRuns, 1u);  // only the planar conversion ran
  for (float v : r.floats()) EXPECT_EQ(v, 0.0f);  // the output was never written
}

TEST(PluginRender, UnsupportedChoicesFailWithTheirMessages) {
  const RgbaImage source = testFrame(8, 8);
  struct Case {
    const char* param;
    int value;
    const char* message;
  } cases[] = {{"negStock", 4, "Unsupported NegStock."},
               {"negStock", -1, "Unsupported NegStock."},
               {"printStock", 5, "Unsupported PrintStock."},
               {"colorSpaceTransform", 6, "Unsupported ColorSpaceTransform."},
               {"colorSpaceTransform", -1, "Unsupported ColorSpaceTransform."}};
  for (const Case& c : cases) {
    auto instance = plugin().createInstance();
    instance->param(c.param).ints[0] = c.value;  // beyond the options, as some hosts pass
    const auto before = logSize();
    const RenderResult r = renderFrame(*instance, source);
    EXPECT_EQ(r.status, kOfxStatFailed) << c.param;
    EXPECT_NE(readFrom(logPath(), before).find(c.message), std::string::npos) << c.message;
    expectNoLeaks(r);
  }
}

TEST(PluginRender, HiddenFourthNegativeStockRenders) {
  auto instance = plugin().createInstance();
  instance->param("negStock").ints[0] = 3;
  const RenderResult r = renderFrame(*instance, testFrame(16, 16));
  EXPECT_EQ(r.status, kOfxStatOK);
}

TEST(PluginRender, OutputThatIsNotFloatRgbaIsUnsupported) {
  const struct {
    const char* depth;
    const char* components;
  } cases[] = {{kOfxBitDepthFloat, kOfxImageComponentAlpha}, {kOfxBitDepthByte, kOfxImageComponentRGBA},
               {kOfxBitDepthShort, kOfxImageComponentRGBA}};
  for (const auto& c : cases) {
    auto instance = plugin().createInstance();
    RenderRequest request;
    request.time = 1.0;
    request.source = testFrame(8, 8);
    request.outputDepth = c.depth;
    request.outputComponents = c.components;
    const RenderResult r = instance->render(request);
    EXPECT_EQ(r.status, kOfxStatErrUnsupported) << c.depth << " " << c.components;
    expectNoLeaks(r);
  }
}

TEST(PluginRender, MissingSourceFrameRendersNothingAndSucceeds) {
  auto instance = plugin().createInstance();
  RenderRequest request;
  request.time = 1.0;
  request.outputBounds = OfxRectI{0, 0, 8, 8};
  const auto before = logSize();
  const RenderResult r = instance->render(request);
  EXPECT_EQ(r.status, kOfxStatOK);
  EXPECT_NE(readFrom(logPath(), before).find("m_SrcClip INVALID"), std::string::npos);
  expectNoLeaks(r);
}

// Frames at the edges of what the pipeline can be given: tiny, thin,
// offset, non-finite, windows smaller than the image, output larger or
// smaller than the source. Every one renders or fails cleanly, with finite
// colour wherever the input was finite.
TEST(PluginRender, EdgeGeometriesAndNonFinitePixelsRenderCleanly) {
  struct Case {
    const char* what;
    int width, height;
    OfxRectI origin;
    std::optional<OfxRectI> window;
    std::optional<OfxRectI> outputBounds;
    bool poison;
  } cases[] = {
      {"1x1", 1, 1, {}, {}, {}, false},
      {"1 wide", 1, 37, {}, {}, {}, false},
      {"1 high", 53, 1, {}, {}, {}, false},
      {"2x2", 2, 2, {}, {}, {}, false},
      {"offset bounds", 20, 12, {-7, 5, 0, 0}, {}, {}, false},
      {"small window", 30, 20, {}, OfxRectI{3, 4, 11, 9}, {}, false},
      {"window beyond image", 12, 12, {}, OfxRectI{-5, -5, 40, 40}, {}, false},
      {"larger output", 16, 10, {}, {}, OfxRectI{-4, -4, 24, 18}, false},
      {"smaller output", 16, 10, {}, {}, OfxRectI{2, 2, 9, 7}, false},
      {"NaN and Inf pixels", 24, 18, {}, {}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RgbaImage source = testFrame(c.width, c.height, c.origin);
    if (c.poison) {
      const float specials[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity(), 1e30f, -1e30f};
      for (size_t i = 0; i < source.pixels.size(); i += 7) source.pixels[i] = specials[(i / 7) % 5];
    }
    for (const char* space : {"Densa4/Prima4", "Linear/Prima3"}) {
      auto instance = plugin().createInstance();
      instance->setChoice("colorSpaceTransform", space);
      instance->setDouble("weave", 1.0);
      RenderRequest request;
      request.time = 3.0;
      request.source = source;
      request.threads = 2;
      request.renderWindow = c.window;
      request.outputBounds = c.outputBounds;
      const RenderResult r = instance->render(request);
      ASSERT_EQ(r.status, kOfxStatOK) << space;
      expectNoLeaks(r);
      if (!c.poison) {
        for (float v : r.floats()) ASSERT_TRUE(std::isfinite(v)) << space;
      }
    }
  }
}

}  // namespace

namespace {

TEST(PluginRender, SourceAndOutputOfDifferentFormatsFailWithErrValue) {
  const struct {
    const char* depth;
    const char* components;
  } cases[] = {{kOfxBitDepthHalf, kOfxImageComponentRGBA}, {kOfxBitDepthFloat, kOfxImageComponentAlpha},
               {kOfxBitDepthByte, kOfxImageComponentRGBA}};
  for (const auto& c : cases) {
    auto instance = plugin().createInstance();
    RenderRequest request;
    request.time = 1.0;
    request.source = testFrame(8, 8);
    request.sourceDepth = c.depth;
    request.sourceComponents = c.components;
    const auto before = logSize();
    const RenderResult r = instance->render(request);
    EXPECT_EQ(r.status, kOfxStatErrValue) << c.depth << " " << c.components;
    EXPECT_NE(readFrom(logPath(), before).find("(srcBitDepth != dstBitDepth) || (srcComponents != dstComponents) !!!)"),
              std::string::npos);
    for (float v : r.floats()) EXPECT_EQ(v, 0.0f);
    expectNoLeaks(r);
  }
}

TEST(PluginRender, AllIntensitiesZeroPassesTheSourceThrough) {
  auto instance = plugin().createInstance();
  for (const char* name : {"grain", "halation", "color", "weave"}) instance->setDouble(name, 0.0);
  RenderRequest request;
  request.time = 2.0;
  request.source = testFrame(16, 9);
  request.honourIdentity = true;
  const RenderResult r = instance->render(request);
  EXPECT_EQ(r.status, kOfxStatOK);
  EXPECT_TRUE(r.passedThrough);
  EXPECT_EQ(r.floats(), request.source->pixels);
}

}  // namespace

namespace {

// Hosts clamp intensities to their range, but scripts and stored projects
// need not: any value must render without touching memory it does not own.
TEST(PluginRender, OutOfRangeIntensitiesRenderCleanly) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double values[] = {-1.0, 2.0, 1e30, -1e30, inf, -inf, nan};
  const RgbaImage source = testFrame(9, 7);
  for (const char* name : {"grain", "halation", "color", "weave"}) {
    for (double value : values) {
      auto instance = plugin().createInstance();
      instance->setDouble(name, value);
      const RenderResult r = renderFrame(*instance, source, 11.0);
      EXPECT_EQ(r.status, kOfxStatOK) << name << " = " << value;
      expectNoLeaks(r);
      const std::vector<float> out = r.floats();
      ASSERT_EQ(out.size(), source.pixels.size());
      for (size_t i = 3; i < out.size(); i += 4) EXPECT_EQ(std::memcmp(&out[i], &source.pixels[i], sizeof(float)), 0);
    }
  }
}

TEST(PluginRender, ExtremeRenderTimesGiveDefinedFrames) {
  const RgbaImage source = testFrame(6, 5);
  auto instance = plugin().createInstance();
  instance->setDouble("weave", 1.0);
  for (double time : {-1.0, -1e300, 1e300, std::numeric_limits<double>::quiet_NaN(), 4294967296.0 + 3.0}) {
    const RenderResult r = renderFrame(*instance, source, time);
    EXPECT_EQ(r.status, kOfxStatOK) << time;
    for (float v : r.floats()) EXPECT_TRUE(std::isfinite(v)) << time;
  }
  // The grain takes the frame number's low 32 bits and the weave its value
  // modulo 240: 15 * 2^32 is a multiple of both, 2^32 only of the first.
  const auto frame3 = renderFrame(*instance, source, 3.0).bytes;
  EXPECT_EQ(frame3, renderFrame(*instance, source, 15.0 * 4294967296.0 + 3.0).bytes);
  EXPECT_NE(frame3, renderFrame(*instance, source, 4294967296.0 + 3.0).bytes);
  instance->setDouble("weave", 0.0);
  EXPECT_EQ(renderFrame(*instance, source, 3.0).bytes, renderFrame(*instance, source, 4294967296.0 + 3.0).bytes);
}

}  // namespace

namespace {

// The print look polls the host before every row: rows finished before the
// abort keep the look, the rest keep the colour they had before the stage.
TEST(PluginRender, AbortDuringThePrintLookStopsBetweenRows) {
  const int width = 10, height = 6, lookedRows = 2;
  const RgbaImage source = testFrame(width, height);
  auto render = [&](double color, std::function<bool(int)> abortAfter) {
    auto instance = plugin().createInstance();
    instance->setDouble("color", color);
    RenderRequest request;
    request.time = 1.0;
    request.source = source;
    request.threads = 1;
    request.abortAfter = std::move(abortAfter);
    const RenderResult r = instance->render(request);
    EXPECT_EQ(r.status, kOfxStatOK);
    return r.floats();
  };
  const std::vector<float> looked = render(1.0, nullptr);
  const std::vector<float> unlooked = render(0.0, nullptr);
  // Checks: 1 + rows of the planar conversion, 5 stage checks, rows of the
  // conversion back, the "Color" check, then one per row of the look.
  const int firstLookPoll = 1 + height + 5 + height + 1 + 1;
  const std::vector<float> aborted = render(1.0, [&](int n) { return n >= firstLookPoll + lookedRows; });
  ASSERT_EQ(aborted.size(), looked.size());
  const size_t rowFloats = size_t(width) * 4;
  for (size_t i = 0; i < aborted.size(); ++i) {
    const bool inLookedRow = i / rowFloats < size_t(lookedRows);
    ASSERT_EQ(aborted[i], inLookedRow ? looked[i] : unlooked[i]) << "sample " << i;
  }
  EXPECT_NE(looked, unlooked);
}

}  // namespace
