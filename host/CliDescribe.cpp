// emulsa describe: the plug-in's description, readably.
#include <unistd.h>

#include <cfloat>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "Bundle.h"
#include "Cli.h"
#include "CliPlugins.h"
#include "CliRenderOptions.h"
#include "LibraryMessages.h"
#include "OfxApiAdditions.h"
#include "Plugin.h"

namespace emulsa::host {

namespace {

// What the render command does, after its options.
const std::string& renderNotes() {
  // Built once, on the first call, and returned by reference, so the render notes of usageText and
  // of commandHelp("render") are one shared string.
  static const std::string text =
      "INPUT, OUTPUT and --clip files may be numbered sequences: frame.####.exr or\n"
      "frame.%04d.exr; a single file is the same frame at every time. The frames are\n"
      "--frames, else those of the first input sequence; a render without input\n"
      "makes one frame at --time unless --frames says otherwise. A single INPUT\n"
      "renders at the frame its name carries (shot.0001.dpx: 1), else 0, unless\n"
      "--time says otherwise. An optional clip given nothing is unconnected. Each\n"
      "frame is written to a temporary file beside the output and renamed into\n"
      "place when complete; an output never replaces an input. The output covers\n"
      "the effect's region of definition (its data window).\n"
      "--compression: EXR none, rle, zips, zip, piz, and the lossy pxr24, b44, b44a,\n"
      "dwaa, dwab; TIFF none, lzw, zip, packbits. --chunk K/N renders one part per task\n"
      "of a job array; --skip-existing resumes a render and makes again the frames\n"
      "whose recorded settings differ (every output's header records the effect,\n"
      "its version, every parameter, the colour spaces and emulsa's version).\n"
      "--depth: EXR half or float; TIFF 8, 16, half or float; DPX 8, 10, 12 or 16;\n"
      "PNG 8 or 16; JPEG 8. By default the input's depth where the output's format\n"
      "holds it, else float (EXR, TIFF), 16 (DPX) or 8 (PNG, JPEG).\n"
      "--check-only checks the options and settings against the plug-in and exits.\n"
      "--backend opencl renders on OpenCL device D of platform P for plug-ins that\n"
      "announce OpenCL buffer rendering; --backend cuda on the first CUDA device, on a\n"
      "stream of the host's, with the frames in device memory.\n"
      "Exit status: 0 done, 2 bad command line or input (every usage error: unknown\n"
      "option, parameter or choice, hidden or read-only parameter, value out of\n"
      "range, missing input), 3 bundle (describe: some\n"
      "plug-in failed), 4 image file, 5 plug-in or host failure, 6 out of memory,\n"
      "128+N interrupted by signal N (a signal ignored when emulsa starts, as under\n"
      "nohup, stays ignored).\n"
      "--set: numbers, integers, true/false, text; choices by option text (in any\n"
      "case) or index\n"
      "(printStock=Classic or printStock=1); every component of 2D, 3D and colour\n"
      "parameters (translate=10,5 color=0.5,0.2,0.1,1); a curve's control points\n"
      "(curve=0:0,0;1,1 for curve 0 through (0,0) and (1,1)). Numbers outside a\n"
      "parameter's range, hidden and read-only parameters are refused.\n"
      "Colour: --input-space/--output-space name colour spaces of the OpenColorIO\n"
      "config (--colorconfig, else $OCIO, else the one beside the bundle); 8- and\n"
      "16-bit PNG, JPEG and TIFF are read as sRGB and written as sRGB from such\n"
      "files, through the default display view ('Neutral sRGB display') from\n"
      "scene data; EXR and DPX hold the effect's I/O space (its colorSpaceTransform).\n"
      "emulsa params lists every clip, and every parameter with its range, default\n"
      "and options.\n"
      "export-lut renders a lattice through the plug-in and writes its colour\n"
      "transform as a .cube (input and output in the effect's I/O space unless\n"
      "given); settings that depend on neighbouring pixels or on the frame are\n"
      "refused (for ORVA Emulsa: set grain and halation to 0, weave stays 0).\n"
      "BUNDLE defaults to $EMULSA_BUNDLE, then the bundle built next to emulsa, then\n"
      "the one installed with emulsa (../OFX/Plugins from its folder), then\n"
      "/usr/OFX/Plugins/ORVA-Emulsa.ofx.bundle.\n";
  return text;
}

const char* kRenderUsage =
      "  emulsa render [OPTION]... INPUT OUTPUT     (a filter: INPUT feeds Source)\n"
      "  emulsa render [OPTION]... --clip NAME=FILE... OUTPUT\n"
      "  emulsa render [OPTION]... OUTPUT           (a generator)\n";

// Shared by usageText and commandHelp("export-lut"), so the overall usage and the command's own
// help show the same synopsis.
const char* kExportLutUsage =
      "  emulsa export-lut [--bundle BUNDLE] [--plugin ID] [--set name=value]... [--size 33|65]\n"
      "                [--time T] [--input-space NAME] [--output-space NAME] [--colorconfig FILE]\n"
      "                OUTPUT.cube\n";

}  // namespace

const char* usageText() {
  // The first piece must be a std::string, because two C strings cannot be joined with +. The
  // order is describe, the three render forms, params, export-lut and the help lines, then the
  // render options and notes.
  static const std::string text = std::string("usage:\n"
      "  emulsa describe [BUNDLE]\n") + kRenderUsage +
      "  emulsa params [BUNDLE]\n" + kExportLutUsage +
      "  emulsa --help | -h | --version\n"
      "  emulsa COMMAND --help\n"
      "render options:\n" +
      renderOptionHelp() + renderNotes();
  // The pointer stays valid for the whole run because it points into a function-local static that
  // is never rebuilt.
  return text.c_str();
}

// Returns an empty string for any command without help of its own, so callers can tell a known
// command by a non-empty result.
std::string commandHelp(const std::string& command) {
  if (command == "render") return std::string("usage:\n") + kRenderUsage + "options:\n" + renderOptionHelp() + renderNotes();
  if (command == "export-lut")
    return std::string("usage:\n") + kExportLutUsage +
           "Renders a lattice through the plug-in and writes its colour transform as a\n"
           ".cube (input and output in the effect's I/O space unless given); settings\n"
           "that depend on neighbouring pixels or on the frame are refused (for ORVA\n"
           "Emulsa: set grain and halation to 0, weave stays 0).\n";
  if (command == "describe")
    return "usage:\n  emulsa describe [BUNDLE]\n"
           "Prints each plug-in of the bundle: identifier, version, labels, contexts,\n"
           "depths, flags, and per context its clips and parameters.\n";
  if (command == "params")
    return "usage:\n  emulsa params [BUNDLE]\n"
           "Lists each plug-in's clips and every parameter --set can set, with its\n"
           "kind, default, range or options.\n";
  return {};
}

// Tries candidates in a fixed order and returns the first that exists: $EMULSA_BUNDLE, a bundle in
// the folder above the program's folder, the installed plug-ins folder, then the compiled-in
// default; the last path is returned unchecked.
std::string defaultBundlePath(const std::string& argv0) {
  namespace fs = std::filesystem;
  // A variable that is set but empty counts as unset, so the search goes on.
  if (const char* env = std::getenv("EMULSA_BUNDLE"); env && *env) return env;
  std::error_code ec;
  // /proc/self/exe gives the running program's resolved path; when it cannot be read, argv0 is
  // made absolute against the current directory instead.
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) self = fs::absolute(argv0, ec);
  // For example, /opt/build/bin/emulsa gives /opt/build/ORVA-Emulsa.ofx.bundle.
  const fs::path besideBuild = self.parent_path().parent_path() / "ORVA-Emulsa.ofx.bundle";
  // Each check takes the error_code and does not throw, so an unreadable path counts as no
  // directory and the search continues.
  if (fs::is_directory(besideBuild, ec)) return besideBuild.string();
#ifdef EMULSA_INSTALLED_PLUGINS
  // Relative to the programs' folder, so that it holds for any install prefix.
  const fs::path installed =
      (self.parent_path() / EMULSA_INSTALLED_PLUGINS / "ORVA-Emulsa.ofx.bundle").lexically_normal();
  if (fs::is_directory(installed, ec)) return installed.string();
#endif
#ifdef EMULSA_DEFAULT_BUNDLE
  if (fs::is_directory(EMULSA_DEFAULT_BUNDLE, ec)) return EMULSA_DEFAULT_BUNDLE;
#endif
  return "/usr/OFX/Plugins/ORVA-Emulsa.ofx.bundle";
}

namespace {

// Joins with ", ": {"Filter", "General"} gives "Filter, General". An empty list gives "-" so that
// no field is ever printed blank.
std::string joined(const std::vector<std::string>& values) {
  std::string out;
  for (const auto& v : values) out += (out.empty() ? "" : ", ") + v;
  return out.empty() ? "-" : out;
}

std::string number(double v) {
  // Anything at or beyond DBL_MAX is printed as infinite, so an unbounded range limit stored as
  // DBL_MAX reads "+inf" just like a true infinity.
  if (v >= DBL_MAX) return "+inf";
  if (v <= -DBL_MAX) return "-inf";
  std::ostringstream s;
  // Default stream formatting keeps six significant digits, so 1.0/3 prints as 0.333333.
  s << v;
  return s.str();
}

// Lists every value of a property, separated by spaces: the doubles first, then the ints, then the
// strings in quotes. A 2D default of {10, 5} prints as "10 5". A missing property gives "".
std::string numbers(const PropertySet& p, const char* name) {
  const Property* prop = p.find(name);
  if (!prop) return "";
  std::string out;
  auto append = [&out](const std::string& item) {
    if (!out.empty()) out += ' ';
    out += item;
  };
  for (double d : prop->doubles) append(number(d));
  // INT_MAX and INT_MIN stand for unbounded integer limits, as DBL_MAX does for doubles.
  for (int i : prop->ints) append(i == INT_MAX ? std::string("+inf") : i == INT_MIN ? std::string("-inf") : std::to_string(i));
  for (const auto& s : prop->strings) append('"' + s + '"');
  return out;
}

std::string shortName(const std::string& value, const char* prefix) {
  const std::string p(prefix);
  // The prefix is stripped only when it is really there: "OfxParamTypeDouble" with "OfxParamType"
  // gives "Double". A shorter or different value comes back whole.
  return value.compare(0, p.size(), p) == 0 ? value.substr(p.size()) : value;
}

// Appends one formatted line.
[[gnu::format(printf, 2, 3)]] void line(std::string& out, const char* format, ...) {
  // The format attribute on this function lets the compiler check the arguments against the
  // format. Text longer than 4095 characters is cut off by vsnprintf before the newline is added.
  char text[4096];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  out += text;
  out += '\n';
}

// Prints the name, type and label, then only the properties the parameter has set, so each
// parameter kind shows only its own lines.
void printParam(std::string& out, const Param& param) {
  const PropertySet& p = param.props;
  line(out, "  %s (%s)", param.name.c_str(), shortName(param.type, "OfxParamType").c_str());
  line(out, "    label: %s", p.getString(kOfxPropLabel).c_str());
  const std::string hint = p.getString(kOfxParamPropHint);
  if (!hint.empty()) line(out, "    hint: %s", hint.c_str());
  if (p.has(kOfxParamPropDefault)) line(out, "    default: %s", numbers(p, kOfxParamPropDefault).c_str());
  // The maximum is looked up whenever a minimum exists, since the two come as a pair.
  if (p.has(kOfxParamPropMin))
    line(out, "    range: %s .. %s", numbers(p, kOfxParamPropMin).c_str(), numbers(p, kOfxParamPropMax).c_str());
  if (p.has(kOfxParamPropDisplayMin))
    line(out, "    display range: %s .. %s", numbers(p, kOfxParamPropDisplayMin).c_str(),
         numbers(p, kOfxParamPropDisplayMax).c_str());
  if (p.has(kOfxParamPropIncrement)) line(out, "    increment: %s", numbers(p, kOfxParamPropIncrement).c_str());
  if (p.has(kOfxParamPropDoubleType))
    line(out, "    double type: %s", shortName(p.getString(kOfxParamPropDoubleType), "OfxParamDoubleType").c_str());
  // Options are numbered from 0, which is the index --set accepts as well as the option text.
  if (param.type == kOfxParamTypeChoice) {
    const auto options = p.getStrings(kOfxParamPropChoiceOption);
    for (size_t i = 0; i < options.size(); ++i) line(out, "    option %zu: %s", i, options[i].c_str());
  }
  if (param.type == kOfxParamTypeParametric) {
    const int curves = p.getInt(kOfxParamPropParametricDimension, 0, 1);
    line(out, "    curves: %d over %s", curves, numbers(p, kOfxParamPropParametricRange).c_str());
    // Curves without control points are left out, while the curve count above still counts them.
    for (size_t i = 0; i < param.curves.size(); ++i) {
      std::string points;
      for (const auto& [x, y] : param.curves[i]) points += " (" + number(x) + "," + number(y) + ")";
      if (!points.empty()) line(out, "    curve %zu:%s", i, points.c_str());
    }
  }
  if (param.type == kOfxParamTypePage) line(out, "    children: %s", joined(p.getStrings(kOfxParamPropPageChild)).c_str());
  line(out, "    secret: %s, enabled: %s", p.getInt(kOfxParamPropSecret) ? "yes" : "no",
       p.getInt(kOfxParamPropEnabled, 0, 1) ? "yes" : "no");
}

// A flag the plug-in never set prints nothing. An Int property prints as yes or no; any other type
// prints its string, such as a thread-safety level.
void printFlag(std::string& out, const PropertySet& p, const char* label, const char* name) {
  const Property* prop = p.find(name);
  if (!prop) return;
  if (prop->type == PropType::Int) line(out, "  %s: %s", label, p.getInt(name) ? "yes" : "no");
  else line(out, "  %s: %s", label, p.getString(name).c_str());
}

// The GPU back-ends the plug-in announces, by the standard's render-support properties.
std::string gpuBackEnds(const PropertySet& p) {
  // A back-end is listed only for a String property whose value is exactly "true". Other values,
  // or a property of another type, leave it out.
  const auto announced = [&](const char* name) {
    const Property* prop = p.find(name);
    return prop && prop->type == PropType::String && p.getString(name) == "true";
  };
  std::vector<std::string> names;
  if (announced(kOfxImageEffectPropOpenCLRenderSupported)) names.push_back("OpenCL buffers");
  if (announced(kOfxImageEffectPropOpenCLSupported)) names.push_back("OpenCL images");
  if (announced(kOfxImageEffectPropCudaRenderSupported)) names.push_back("CUDA");
  if (announced(kOfxImageEffectPropMetalRenderSupported)) names.push_back("Metal");
  // Prints "none" rather than "-" so that no GPU support reads plainly.
  return names.empty() ? "none" : joined(names);
}


// The whole description of one plug-in; throws when it cannot be loaded or
// described (in any of its contexts).
std::string describePlugin(Bundle& bundle, size_t index) {
  // The identifier and version come from the bundle's plug-in list, and every other field from the
  // loaded plug-in's descriptor. Loading happens in pluginAt, so a plug-in that cannot load throws
  // here.
  const PluginInfo& info = bundle.plugins()[index];
  Plugin& plugin = bundle.pluginAt(index);
  const PropertySet& p = plugin.descriptor().props;
  std::string out;
  line(out, "plug-in %s %u.%u", info.identifier.c_str(), info.versionMajor, info.versionMinor);
  line(out, "  label: %s", p.getString(kOfxPropLabel).c_str());
  line(out, "  short label: %s", p.getString(kOfxPropShortLabel).c_str());
  line(out, "  long label: %s", p.getString(kOfxPropLongLabel).c_str());
  line(out, "  version: %s (%s)", numbers(p, kOfxPropVersion).c_str(), p.getString(kOfxPropVersionLabel).c_str());
  line(out, "  grouping: %s", p.getString(kOfxImageEffectPluginPropGrouping).c_str());
  line(out, "  description: %s", p.getString(kOfxPropPluginDescription).c_str());
  line(out, "  contexts: %s", joined(plugin.contexts()).c_str());
  line(out, "  pixel depths: %s", joined(p.getStrings(kOfxImageEffectPropSupportedPixelDepths)).c_str());
  printFlag(out, p, "single instance", kOfxImageEffectPluginPropSingleInstance);
  printFlag(out, p, "render thread safety", kOfxImageEffectPluginRenderThreadSafety);
  printFlag(out, p, "host frame threading", kOfxImageEffectPluginPropHostFrameThreading);
  printFlag(out, p, "multi-resolution", kOfxImageEffectPropSupportsMultiResolution);
  printFlag(out, p, "tiles", kOfxImageEffectPropSupportsTiles);
  printFlag(out, p, "temporal clip access", kOfxImageEffectPropTemporalClipAccess);
  printFlag(out, p, "field render twice always", kOfxImageEffectPluginPropFieldRenderTwiceAlways);
  printFlag(out, p, "multiple clip PARs", kOfxImageEffectPropSupportsMultipleClipPARs);
  printFlag(out, p, "OpenCL buffers render", kOfxImageEffectPropOpenCLRenderSupported);
  printFlag(out, p, "OpenCL images render", kOfxImageEffectPropOpenCLSupported);
  printFlag(out, p, "CUDA render", kOfxImageEffectPropCudaRenderSupported);
  printFlag(out, p, "CUDA stream", kOfxImageEffectPropCudaStreamSupported);
  printFlag(out, p, "Metal render", kOfxImageEffectPropMetalRenderSupported);
  line(out, "  GPU back-ends: %s", gpuBackEnds(p).c_str());
  // Each context is described separately, and a failing context throws out of the whole
  // description.
  for (const std::string& context : plugin.contexts()) {
    const Effect& described = plugin.contextDescriptor(context);
    line(out, "context %s", context.c_str());
    for (const auto& clip : described.clips) {
      std::string flags = clipFlags(*clip);
      if (clip->props.getInt(kOfxImageEffectPropTemporalClipAccess))
        flags = flags.empty() ? " (temporal access)" : flags.substr(0, flags.size() - 1) + ", temporal access)";
      line(out, "  clip %s: %s%s", clip->name.c_str(),
           joined(clip->props.getStrings(kOfxImageEffectPropSupportedComponents)).c_str(), flags.c_str());
    }
    for (const auto& param : described.params.params) printParam(out, *param);
  }
  return out;
}

}  // namespace

int runDescribe(const std::vector<std::string>& args, const std::string& argv0) {
  if (args.size() > 1) throw UsageError("describe takes at most one argument, the bundle");
  // Any first argument starting with '-', even a lone "-", is refused as an unknown option rather
  // than taken as a bundle path.
  if (!args.empty() && !args[0].empty() && args[0][0] == '-') throw UsageError("unknown option " + args[0]);
  const std::string path = args.empty() ? defaultBundlePath(argv0) : args[0];
  // An error opening the bundle is not caught here; it leaves runDescribe.
  auto bundle = Bundle::open(path);
  // A plug-in that fails is one line on stderr; the others are described.
  size_t failed = 0;
  // Plug-ins the bundle could not list count as failures, so they also decide the exit status.
  for (const BundleError& skipped : bundle->skipped()) {
    std::fprintf(stderr, "emulsa: skipped: %s\n", oneLine(skipped.what()).c_str());
    ++failed;
  }
  for (size_t i = 0; i < bundle->plugins().size(); ++i) {
    try {
      // The whole text is built before anything is printed, so a plug-in that throws partway
      // leaves no half description on stdout.
      const std::string text = describePlugin(*bundle, i);
      std::fputs(text.c_str(), stdout);
    } catch (const std::exception& e) {
      // Flushing stdout first keeps the earlier descriptions ahead of the error line when both
      // streams go to the same terminal or file.
      std::fflush(stdout);
      std::fprintf(stderr, "emulsa: %s\n", pluginFailure(bundle->plugins()[i], e).c_str());
      ++failed;
    }
  }
  std::fflush(stdout);
  // Returns 3 as soon as one plug-in was skipped or failed, even if all the others were described.
  return failed > 0 ? 3 : 0;
}

}  // namespace emulsa::host
