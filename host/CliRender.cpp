// emulsa render: frames from image files through a plug-in's filter
// context into image files.
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "Bundle.h"
#include "Cli.h"
#include "HostState.h"
#include "ImageFiles.h"
#include "Instance.h"
#include "PixelFormats.h"
#include "SuiteParts.h"
#include "Sequence.h"

namespace emulsa::host {
namespace {

struct RenderOptions {
  std::string bundle;
  std::string pluginId;
  std::vector<std::pair<std::string, std::string>> settings;
  std::optional<std::pair<long, long>> frames;
  unsigned threads = 0;
  std::optional<double> time;
  std::string input;
  std::string output;
};

bool parseDouble(const std::string& text, double& out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  out = std::strtod(text.c_str(), &end);
  return errno == 0 && end && *end == '\0' && std::isfinite(out);
}

bool parseInt(const std::string& text, long lo, long hi, long& out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  out = std::strtol(text.c_str(), &end, 10);
  return errno == 0 && end && *end == '\0' && out >= lo && out <= hi;
}

RenderOptions parseOptions(const std::vector<std::string>& args, const std::string& argv0) {
  RenderOptions o;
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw UsageError("option " + a + " needs a value");
      return args[++i];
    };
    if (a == "--bundle") {
      o.bundle = value();
    } else if (a == "--plugin") {
      o.pluginId = value();
    } else if (a == "--set") {
      const std::string& s = value();
      const size_t eq = s.find('=');
      if (eq == std::string::npos || eq == 0) throw UsageError("--set needs name=value, got '" + s + "'");
      o.settings.emplace_back(s.substr(0, eq), s.substr(eq + 1));
    } else if (a == "--frames") {
      long first = 0, last = 0;
      const std::string& s = value();
      if (!parseFrameRange(s, first, last)) throw UsageError("bad frame range '" + s + "' (expected A-B with A <= B)");
      o.frames = std::make_pair(first, last);
    } else if (a == "--threads") {
      long n = 0;
      const std::string& s = value();
      if (!parseInt(s, 1, 1024, n)) throw UsageError("bad thread count '" + s + "' (expected 1 to 1024)");
      o.threads = unsigned(n);
    } else if (a == "--time") {
      double t = 0;
      const std::string& s = value();
      if (!parseDouble(s, t)) throw UsageError("bad time '" + s + "'");
      o.time = t;
    } else if (a.size() > 1 && a[0] == '-') {
      throw UsageError("unknown option " + a);
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 2)
    throw UsageError("render needs INPUT and OUTPUT (got " + std::to_string(positional.size()) + " file names)");
  o.input = positional[0];
  o.output = positional[1];
  if (o.bundle.empty()) o.bundle = defaultBundlePath(argv0);
  return o;
}

struct FrameJob {
  double time;
  std::string input;
  std::string output;
};

std::vector<FrameJob> planFrames(const RenderOptions& o) {
  namespace fs = std::filesystem;
  const auto in = parseSequence(o.input);
  const auto out = parseSequence(o.output);
  std::vector<FrameJob> jobs;
  if (!in) {
    if (!fs::is_regular_file(o.input)) throw UsageError("input not found: " + o.input);
    const double time = o.time.value_or(o.frames ? double(o.frames->first) : 0.0);
    jobs.push_back({time, o.input, out ? framePath(*out, std::lround(time)) : o.output});
    return jobs;
  }
  std::vector<long> frames;
  if (o.frames) {
    if (o.frames->second - o.frames->first > 1000000) throw UsageError("frame range too long");
    for (long f = o.frames->first; f <= o.frames->second; ++f) frames.push_back(f);
  } else {
    frames = framesOnDisk(*in);
    if (frames.empty()) throw UsageError("no input frames found for " + o.input);
  }
  if (frames.size() > 1 && !out) throw UsageError("OUTPUT must be a numbered sequence when rendering several frames");
  for (long f : frames) {
    const std::string path = framePath(*in, f);
    if (!fs::is_regular_file(path)) throw UsageError("input frame not found: " + path);
    jobs.push_back({double(f), path, out ? framePath(*out, f) : o.output});
  }
  return jobs;
}

bool parseBool(std::string text, int& out) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  for (const char* yes : {"true", "yes", "on", "1"})
    if (text == yes) return out = 1, true;
  for (const char* no : {"false", "no", "off", "0"})
    if (text == no) return out = 0, true;
  return false;
}

void applySetting(Instance& instance, const std::string& name, const std::string& text) {
  Param& param = instance.param(name);  // throws, listing the parameters
  if (param.type == kOfxParamTypeChoice) {
    instance.setChoice(name, text);
  } else if (param.type == kOfxParamTypeBoolean) {
    int v = 0;
    if (!parseBool(text, v))
      throw UsageError("bad value '" + text + "' for " + name + " (expected true/false, yes/no, on/off or 1/0)");
    instance.setInt(name, v);
  } else if (paramHoldsDoubles(param.type)) {
    double v = 0;
    if (!parseDouble(text, v)) throw UsageError("bad value '" + text + "' for " + name + " (expected a number)");
    instance.setDouble(name, v);
  } else if (paramHoldsInts(param.type)) {
    long v = 0;
    if (!parseInt(text, INT32_MIN, INT32_MAX, v))
      throw UsageError("bad value '" + text + "' for " + name + " (expected an integer)");
    instance.setInt(name, int(v));
  } else if (paramHoldsText(param.type)) {
    instance.setString(name, text);
  } else {
    throw UsageError("parameter " + name + " (" + param.type + ") has no value to set");
  }
  instance.paramChanged(name);
}

std::string joined(const std::vector<std::string>& items) {
  std::string s;
  for (const auto& item : items) s += (s.empty() ? "" : ", ") + item;
  return s.empty() ? "none" : s;
}

// Frames are converted into the clips' formats; refuse plug-ins whose
// formats the host cannot make, naming what they declared.
void checkClipFormats(Instance& instance) {
  Effect& e = instance.effect();
  for (const auto& clip : e.clips) {
    const ClipFormat format = instance.clipFormat(clip->name);
    if (!hostConvertsDepth(format.depth))
      throw HostError(kOfxStatErrUnsupported,
                      "plug-in " + instance.plugin().info().identifier + " supports only pixel depths " +
                          joined(e.props.getStrings(kOfxImageEffectPropSupportedPixelDepths)) +
                          "; emulsa renders OfxBitDepthByte, OfxBitDepthShort or OfxBitDepthFloat");
    if (componentCount(format.components) == 0)
      throw HostError(kOfxStatErrUnsupported,
                      "clip " + clip->name + " of plug-in " + instance.plugin().info().identifier +
                          " supports only components " +
                          joined(clip->props.getStrings(kOfxImageEffectPropSupportedComponents)) +
                          "; emulsa renders OfxImageComponentRGBA, OfxImageComponentRGB or OfxImageComponentAlpha");
  }
}

}  // namespace

int runRender(const std::vector<std::string>& args, const std::string& argv0) {
  const RenderOptions o = parseOptions(args, argv0);
  const std::vector<FrameJob> jobs = planFrames(o);
  if (const std::string why = whyNotWritable(jobs.front().output); !why.empty())
    throw UsageError("cannot write output: " + why);

  auto bundle = Bundle::open(o.bundle);
  Plugin& plugin = bundle->plugin(o.pluginId);
  const std::string context =
      plugin.supportsContext(kOfxImageEffectContextFilter) ? kOfxImageEffectContextFilter : kOfxImageEffectContextGeneral;
  auto instance = plugin.createInstance(context);
  checkClipFormats(*instance);
  for (const auto& [name, value] : o.settings) applySetting(*instance, name, value);

  const bool sequence = jobs.size() > 1;
  for (size_t i = 0; i < jobs.size(); ++i) {
    const FrameJob& job = jobs[i];
    RenderRequest request;
    request.time = job.time;
    request.source = readImage(job.input);
    request.threads = o.threads;
    request.sequential = true;
    request.honourIdentity = true;
    request.inClipFormats = true;
    const RenderResult result = instance->render(request);
    if (result.status != kOfxStatOK)
      throw HostError(result.status, "render of " + job.input + " failed: " + statusName(result.status));
    RgbaImage image;
    image.bounds = result.bounds;
    image.pixels = result.rgba();
    writeImage(job.output, image);
    if (sequence)
      std::fprintf(stderr, "emulsa: frame %g (%zu/%zu) %s -> %s\n", job.time, i + 1, jobs.size(), job.input.c_str(),
                   job.output.c_str());
  }
  return 0;
}

}  // namespace emulsa::host
