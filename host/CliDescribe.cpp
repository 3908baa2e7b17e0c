// emulsa describe: the plug-in's description, readably.
#include <unistd.h>

#include <cfloat>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "Bundle.h"
#include "Cli.h"
#include "Plugin.h"

namespace emulsa::host {

const char* usageText() {
  return "usage:\n"
         "  emulsa describe [BUNDLE]\n"
         "  emulsa render [--bundle BUNDLE] [--plugin ID] [--set name=value]... [--frames LIST]\n"
         "                [--chunk K/N] [--skip-existing] [--threads N] [--time T]\n"
         "                [--memory-limit SIZE] [--verbose] [--quiet]\n"
         "                [--input-space NAME] [--output-space NAME] [--colorconfig FILE]\n"
         "                [--output-channels RGB|RGBA] [--compression NAME]\n"
         "                [--backend cpu|opencl|cuda] [--opencl-platform P] [--opencl-device D] INPUT OUTPUT\n"
         "  emulsa params [BUNDLE]\n"
         "  emulsa export-lut [--bundle BUNDLE] [--plugin ID] [--set name=value]... [--size 33|65]\n"
         "                [--time T] [--input-space NAME] [--output-space NAME] [--colorconfig FILE]\n"
         "                OUTPUT.cube\n"
         "  emulsa --help\n"
         "INPUT and OUTPUT may be numbered sequences: frame.####.exr or frame.%04d.exr.\n"
         "Each frame is written to a temporary file beside the output and renamed into\n"
         "place when complete; an output never replaces an input. --memory-limit (for\n"
         "example 2G; default 8G) refuses frames whose host memory would exceed it\n"
         "(reading, writing and what the colour library loads included).\n"
         "--frames takes A-B, A-BxS (every S-th frame) and lists: 1,5,9-12. --chunk K/N\n"
         "renders the K-th of N equal parts of the frames (one per task of a job array);\n"
         "--skip-existing leaves frames whose output exists alone (resuming a render).\n"
         "--compression sets the compression of EXR output (none, rle, zips, zip, piz,\n"
         "and the lossy pxr24, b44, b44a, dwaa, dwab; default none) and of TIFF output\n"
         "(none, lzw, zip, packbits; default none).\n"
         "--verbose also prints the plug-in's log messages. Each frame reports its time\n"
         "(sequences also frames done, rate and time left) on one updating line on a\n"
         "terminal, as plain lines otherwise; --quiet silences it.\n"
         "--backend opencl renders on OpenCL device D of platform P (both 0 by default)\n"
         "for plug-ins that announce OpenCL buffer rendering.\n"
         "--backend cuda renders on the first CUDA device, on a stream of the host's,\n"
         "with the frames in device memory (default cpu: the host's threads).\n"
         "Exit status: 0 done, 2 bad command line or input, 3 bundle, 4 image file,\n"
         "5 plug-in or host failure, 6 out of memory, 128+N interrupted by signal N\n"
         "(a signal ignored when emulsa starts, as under nohup, stays ignored).\n"
         "Choices are set by option text or index (printStock=Classic or printStock=1);\n"
         "numbers outside a parameter's range and hidden parameters are refused.\n"
         "--frames takes a numbered sequence; a single file renders at --time.\n"
         "Colour: --input-space/--output-space name colour spaces of the OpenColorIO\n"
         "config (--colorconfig, else $OCIO, else the one beside the bundle); 8- and\n"
         "16-bit PNG, JPEG and TIFF are read as sRGB and written as sRGB from such\n"
         "files, through the default display view ('Neutral sRGB display') from\n"
         "scene data; EXR and DPX hold the effect's I/O space (its colorSpaceTransform).\n"
         "emulsa params lists every parameter with its range, default and options.\n"
         "export-lut renders a lattice through the plug-in and writes its colour\n"
         "transform as a .cube (input and output in the effect's I/O space unless\n"
         "given); settings that depend on neighbouring pixels or on the frame are\n"
         "refused (for ORVA Emulsa: set grain and halation to 0, weave stays 0).\n"
         "BUNDLE defaults to $EMULSA_BUNDLE, then the bundle built next to emulsa, then\n"
         "/usr/OFX/Plugins/ORVA-Emulsa.ofx.bundle.\n";
}

std::string defaultBundlePath(const std::string& argv0) {
  namespace fs = std::filesystem;
  if (const char* env = std::getenv("EMULSA_BUNDLE"); env && *env) return env;
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) self = fs::absolute(argv0, ec);
  const fs::path besideBuild = self.parent_path().parent_path() / "ORVA-Emulsa.ofx.bundle";
  if (fs::is_directory(besideBuild, ec)) return besideBuild.string();
#ifdef EMULSA_DEFAULT_BUNDLE
  if (fs::is_directory(EMULSA_DEFAULT_BUNDLE, ec)) return EMULSA_DEFAULT_BUNDLE;
#endif
  return "/usr/OFX/Plugins/ORVA-Emulsa.ofx.bundle";
}

namespace {

std::string joined(const std::vector<std::string>& values) {
  std::string out;
  for (const auto& v : values) out += (out.empty() ? "" : ", ") + v;
  return out.empty() ? "-" : out;
}

std::string number(double v) {
  if (v >= DBL_MAX) return "+inf";
  if (v <= -DBL_MAX) return "-inf";
  std::ostringstream s;
  s << v;
  return s.str();
}

std::string numbers(const PropertySet& p, const char* name) {
  const Property* prop = p.find(name);
  if (!prop) return "";
  std::string out;
  auto append = [&out](const std::string& item) {
    if (!out.empty()) out += ' ';
    out += item;
  };
  for (double d : prop->doubles) append(number(d));
  for (int i : prop->ints) append(i == INT_MAX ? std::string("+inf") : i == INT_MIN ? std::string("-inf") : std::to_string(i));
  for (const auto& s : prop->strings) append('"' + s + '"');
  return out;
}

std::string shortName(const std::string& value, const char* prefix) {
  const std::string p(prefix);
  return value.compare(0, p.size(), p) == 0 ? value.substr(p.size()) : value;
}

void printParam(const Param& param) {
  const PropertySet& p = param.props;
  std::printf("  %s (%s)\n", param.name.c_str(), shortName(param.type, "OfxParamType").c_str());
  std::printf("    label: %s\n", p.getString(kOfxPropLabel).c_str());
  const std::string hint = p.getString(kOfxParamPropHint);
  if (!hint.empty()) std::printf("    hint: %s\n", hint.c_str());
  if (p.has(kOfxParamPropDefault)) std::printf("    default: %s\n", numbers(p, kOfxParamPropDefault).c_str());
  if (p.has(kOfxParamPropMin))
    std::printf("    range: %s .. %s\n", numbers(p, kOfxParamPropMin).c_str(), numbers(p, kOfxParamPropMax).c_str());
  if (p.has(kOfxParamPropDisplayMin))
    std::printf("    display range: %s .. %s\n", numbers(p, kOfxParamPropDisplayMin).c_str(),
                numbers(p, kOfxParamPropDisplayMax).c_str());
  if (p.has(kOfxParamPropIncrement)) std::printf("    increment: %s\n", numbers(p, kOfxParamPropIncrement).c_str());
  if (p.has(kOfxParamPropDoubleType))
    std::printf("    double type: %s\n", shortName(p.getString(kOfxParamPropDoubleType), "OfxParamDoubleType").c_str());
  if (param.type == kOfxParamTypeChoice) {
    const auto options = p.getStrings(kOfxParamPropChoiceOption);
    for (size_t i = 0; i < options.size(); ++i) std::printf("    option %zu: %s\n", i, options[i].c_str());
  }
  if (param.type == kOfxParamTypePage)
    std::printf("    children: %s\n", joined(p.getStrings(kOfxParamPropPageChild)).c_str());
  std::printf("    secret: %s, enabled: %s\n", p.getInt(kOfxParamPropSecret) ? "yes" : "no",
              p.getInt(kOfxParamPropEnabled, 0, 1) ? "yes" : "no");
}

void printFlag(const PropertySet& p, const char* label, const char* name) {
  const Property* prop = p.find(name);
  if (!prop) return;
  if (prop->type == PropType::Int) std::printf("  %s: %s\n", label, p.getInt(name) ? "yes" : "no");
  else std::printf("  %s: %s\n", label, p.getString(name).c_str());
}

// The GPU back-ends the plug-in announces, by the standard's render-support properties.
std::string gpuBackEnds(const PropertySet& p) {
  const auto announced = [&](const char* name) {
    const Property* prop = p.find(name);
    return prop && prop->type == PropType::String && p.getString(name) == "true";
  };
  std::vector<std::string> names;
  if (announced(kOfxImageEffectPropOpenCLRenderSupported)) names.push_back("OpenCL buffers");
  if (announced(kOfxImageEffectPropOpenCLSupported)) names.push_back("OpenCL images");
  if (announced(kOfxImageEffectPropCudaRenderSupported)) names.push_back("CUDA");
  if (announced(kOfxImageEffectPropMetalRenderSupported)) names.push_back("Metal");
  return names.empty() ? "none" : joined(names);
}

}  // namespace

int runDescribe(const std::vector<std::string>& args, const std::string& argv0) {
  if (args.size() > 1) throw UsageError("describe takes at most one argument, the bundle");
  if (!args.empty() && !args[0].empty() && args[0][0] == '-') throw UsageError("unknown option " + args[0]);
  const std::string path = args.empty() ? defaultBundlePath(argv0) : args[0];
  auto bundle = Bundle::open(path);
  for (const PluginInfo& info : bundle->plugins()) {
    Plugin& plugin = bundle->plugin(info.identifier);
    const PropertySet& p = plugin.descriptor().props;
    std::printf("plug-in %s %u.%u\n", info.identifier.c_str(), info.versionMajor, info.versionMinor);
    std::printf("  label: %s\n", p.getString(kOfxPropLabel).c_str());
    std::printf("  short label: %s\n", p.getString(kOfxPropShortLabel).c_str());
    std::printf("  long label: %s\n", p.getString(kOfxPropLongLabel).c_str());
    std::printf("  version: %s (%s)\n", numbers(p, kOfxPropVersion).c_str(), p.getString(kOfxPropVersionLabel).c_str());
    std::printf("  grouping: %s\n", p.getString(kOfxImageEffectPluginPropGrouping).c_str());
    std::printf("  description: %s\n", p.getString(kOfxPropPluginDescription).c_str());
    std::printf("  contexts: %s\n", joined(plugin.contexts()).c_str());
    std::printf("  pixel depths: %s\n", joined(p.getStrings(kOfxImageEffectPropSupportedPixelDepths)).c_str());
    printFlag(p, "single instance", kOfxImageEffectPluginPropSingleInstance);
    printFlag(p, "render thread safety", kOfxImageEffectPluginRenderThreadSafety);
    printFlag(p, "host frame threading", kOfxImageEffectPluginPropHostFrameThreading);
    printFlag(p, "multi-resolution", kOfxImageEffectPropSupportsMultiResolution);
    printFlag(p, "tiles", kOfxImageEffectPropSupportsTiles);
    printFlag(p, "temporal clip access", kOfxImageEffectPropTemporalClipAccess);
    printFlag(p, "field render twice always", kOfxImageEffectPluginPropFieldRenderTwiceAlways);
    printFlag(p, "multiple clip PARs", kOfxImageEffectPropSupportsMultipleClipPARs);
    printFlag(p, "OpenCL buffers render", kOfxImageEffectPropOpenCLRenderSupported);
    printFlag(p, "OpenCL images render", kOfxImageEffectPropOpenCLSupported);
    printFlag(p, "CUDA render", kOfxImageEffectPropCudaRenderSupported);
    printFlag(p, "CUDA stream", kOfxImageEffectPropCudaStreamSupported);
    printFlag(p, "Metal render", kOfxImageEffectPropMetalRenderSupported);
    std::printf("  GPU back-ends: %s\n", gpuBackEnds(p).c_str());
    for (const std::string& context : plugin.contexts()) {
      const Effect& described = plugin.contextDescriptor(context);
      std::printf("context %s\n", context.c_str());
      for (const auto& clip : described.clips)
        std::printf("  clip %s: %s\n", clip->name.c_str(),
                    joined(clip->props.getStrings(kOfxImageEffectPropSupportedComponents)).c_str());
      for (const auto& param : described.params.params) printParam(*param);
    }
  }
  return 0;
}

}  // namespace emulsa::host
