// emulsa export-lut: the colour transform of a point-wise setting of a
// plug-in as a .cube file, made by rendering a lattice image through the
// bundle. A second render of the lattice in reverse order, one frame later,
// must agree: otherwise the result depends on neighbouring pixels or on the
// frame and no LUT can hold it.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "Bundle.h"
#include "Cli.h"
#include "CliColour.h"
#include "CliParams.h"
#include "HostState.h"
#include "ImageFiles.h"
#include "Instance.h"
#include "Plugin.h"

namespace emulsa::host {
namespace {

namespace fs = std::filesystem;

// Largest difference between the two renders that still counts as the same
// (single-precision arithmetic in another order).
constexpr float kSameTolerance = 1e-5f;
// The lattice is rendered as a frame of an ordinary width: effects whose
// reach scales with the frame's width reach neighbours as in real footage.
constexpr int kFrameWidth = 2048;

struct ExportOptions {
  std::string bundle;
  std::string pluginId;
  std::vector<std::pair<std::string, std::string>> settings;
  int size = 33;
  double time = 0.0;
  unsigned threads = 0;
  std::string output;
};

ExportOptions parseExportOptions(const std::vector<std::string>& args, const std::string& argv0) {
  ExportOptions o;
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
      o.settings.push_back(parseSetting(value()));
    } else if (a == "--size") {
      const std::string& s = value();
      if (s != "33" && s != "65") throw UsageError("bad LUT size '" + s + "' (expected 33 or 65)");
      o.size = std::atoi(s.c_str());
    } else if (a == "--time") {
      o.time = parseTime(value());
    } else if (a == "--threads") {
      o.threads = parseThreadCount(value());
    } else if (a.size() > 1 && a[0] == '-') {
      throw UsageError("unknown option " + a);
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 1)
    throw UsageError("export-lut needs one OUTPUT.cube (got " + std::to_string(positional.size()) + " file names)");
  o.output = positional[0];
  std::string ext = fs::path(o.output).extension().string();
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (ext != ".cube") throw UsageError("export-lut writes .cube files, not " + o.output);
  if (o.bundle.empty()) o.bundle = defaultBundlePath(argv0);
  return o;
}

// The lattice, red fastest, in straight RGBA with alpha 1.
std::vector<float> latticeValues(int n) {
  std::vector<float> rgba;
  rgba.reserve(size_t(n) * size_t(n) * size_t(n) * 4);
  for (int b = 0; b < n; ++b)
    for (int g = 0; g < n; ++g)
      for (int r = 0; r < n; ++r)
        rgba.insert(rgba.end(), {float(r) / float(n - 1), float(g) / float(n - 1), float(b) / float(n - 1), 1.0f});
  return rgba;
}

// Reverses the pixel order (every pixel gets other neighbours); its own inverse.
std::vector<float> reversedPixels(const std::vector<float>& rgba) {
  std::vector<float> out(rgba.size());
  const size_t n = rgba.size() / 4;
  for (size_t i = 0; i < n; ++i) std::copy_n(&rgba[4 * (n - 1 - i)], 4, &out[4 * i]);
  return out;
}

// Renders pixels laid out row by row in a frame kFrameWidth wide, the last
// row filled up with copies of the first pixel; returns the same pixels.
std::vector<float> renderPixels(Instance& instance, const std::vector<float>& rgba, double time, unsigned threads) {
  const size_t count = rgba.size() / 4;
  const int rows = int((count + kFrameWidth - 1) / kFrameWidth);
  RenderRequest request;
  request.time = time;
  RgbaImage source;
  source.bounds = {0, 0, kFrameWidth, rows};
  source.pixels = rgba;
  while (source.pixels.size() < size_t(kFrameWidth) * size_t(rows) * 4)
    source.pixels.insert(source.pixels.end(), rgba.begin(), rgba.begin() + 4);
  request.source = std::move(source);
  request.threads = threads;
  request.sequential = true;
  request.honourIdentity = true;
  request.inClipFormats = true;
  request.premultiplication = kOfxImageOpaque;  // the lattice's alpha is 1
  const RenderResult result = instance.render(request);
  if (result.status != kOfxStatOK)
    throw HostError(result.status, "render of the lattice failed: " + statusName(result.status));
  std::vector<float> out = result.rgba();
  out.resize(rgba.size());
  return out;
}

std::string cubeLattice(const std::vector<float>& rgba) {
  std::string text;
  char line[96];
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    std::snprintf(line, sizeof line, "%.9g %.9g %.9g\n", double(rgba[i]), double(rgba[i + 1]), double(rgba[i + 2]));
    text += line;
  }
  return text;
}

std::string cubeText(const std::vector<float>& rgba, int n, const std::string& title, const std::string& comment) {
  std::ostringstream s;
  s << "# " << comment << "\nTITLE \"" << title << "\"\nLUT_3D_SIZE " << n
    << "\nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 1 1\n";
  return s.str() + cubeLattice(rgba);
}

// Linear light spans far more than the 0..1 a lattice covers evenly: a
// linear input gets a shaper, a one-dimensional table in front of the
// lattice (as the .cube files of grading systems carry it) that takes 0 to
// kShaperTop onto 0..1 logarithmically, so that shadows get lattice steps
// of their own and values above 1 are kept. The lattice is sampled where
// the shaper, interpolated linearly as readers do, puts its points.
constexpr int kShaperSize = 4096;
constexpr double kShaperTop = 256.0;       // 8 stops above diffuse white
constexpr double kShaperToe = 1.0 / 64.0;  // below it the curve runs nearly straight

struct Shaper {
  std::vector<float> out;  // at x = kShaperTop * j / (kShaperSize - 1), as written

  Shaper() {
    const double span = std::log2(kShaperTop + kShaperToe) - std::log2(kShaperToe);
    for (int j = 0; j < kShaperSize; ++j) {
      const double x = kShaperTop * double(j) / double(kShaperSize - 1);
      // Rounded as the file holds it (%.9g keeps a float exactly).
      out.push_back(float((std::log2(x + kShaperToe) - std::log2(kShaperToe)) / span));
    }
    out.back() = 1.0f;
  }
  // The input whose shaped value is s, through the linear interpolation.
  float inverse(float s) const {
    const auto above = std::upper_bound(out.begin(), out.end(), s);
    if (above == out.begin()) return 0.0f;
    if (above == out.end()) return float(kShaperTop);
    const size_t j = size_t(above - out.begin()) - 1;
    const double step = kShaperTop / double(kShaperSize - 1);
    const double t = (double(s) - double(out[j])) / (double(out[j + 1]) - double(out[j]));
    return float(step * (double(j) + t));
  }
  std::string text() const {
    std::string t;
    char line[96];
    for (float v : out) {
      std::snprintf(line, sizeof line, "%.9g %.9g %.9g\n", double(v), double(v), double(v));
      t += line;
    }
    return t;
  }
};

std::string shapedCubeText(const Shaper& shaper, const std::vector<float>& rgba, int n, const std::string& title,
                           const std::string& comment) {
  std::ostringstream s;
  s << "# " << comment << "\n# A shaper (1D, " << kShaperSize << " points over 0.." << kShaperTop
    << ", logarithmic) comes before the " << n << "-point lattice.\n# " << title << "\nLUT_1D_SIZE "
    << kShaperSize << "\nLUT_1D_INPUT_RANGE 0 " << kShaperTop << "\nLUT_3D_SIZE " << n
    << "\nLUT_3D_INPUT_RANGE 0 1\n";
  return s.str() + shaper.text() + cubeLattice(rgba);
}

// Written to a hidden file beside the target (see createTemporaryBeside)
// through checked calls, flushed to the device and renamed into place when
// complete; the hidden file is removed on every failure.
void writeTextSafely(const std::string& path, const std::string& text) {
  std::string temporary;
  const int fd = createTemporaryBeside(path, temporary);
  if (fd < 0) throw UsageError("cannot write " + path + ": " + std::strerror(errno));
  const auto fail = [&](int err) {
    close(fd);
    unlink(temporary.c_str());
    throw UsageError("cannot write " + path + ": " + (err == ENOSPC ? "no space left on device" : std::strerror(err)));
  };
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail(n < 0 ? errno : EIO);
    done += size_t(n);
  }
  if (fsync(fd) != 0) fail(errno);
  if (close(fd) != 0) {
    const int err = errno;
    unlink(temporary.c_str());
    throw UsageError("cannot write " + path + ": " + std::strerror(err));
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string why = std::strerror(errno);
    unlink(temporary.c_str());
    throw UsageError("cannot write " + path + ": " + why);
  }
}

}  // namespace

namespace {

// Why no LUT can hold the plug-in's result at its current settings: empty
// when one can. `result` gets the lattice's render.
std::string whyNoLut(Instance& instance, const std::vector<float>& lattice, const ExportOptions& o,
                     std::vector<float>* result = nullptr) {
  if (instance.clipPreferences().frameVarying) return "the result changes from frame to frame";
  std::vector<float> once = renderPixels(instance, lattice, o.time, o.threads);
  const std::vector<float> again =
      reversedPixels(renderPixels(instance, reversedPixels(lattice), o.time + 1.0, o.threads));
  float worst = 0.0f;
  for (size_t i = 0; i < once.size(); ++i) {
    const float d = std::fabs(once[i] - again[i]);
    if (!(d <= kSameTolerance * std::max(1.0f, std::fabs(once[i]))))
      worst = std::isnan(d) ? INFINITY : std::max(worst, d);
  }
  if (worst > 0.0f) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", double(worst));
    return "the result depends on neighbouring pixels or on the frame: two renders of the lattice differ by up to " +
           std::string(text);
  }
  if (result) *result = std::move(once);
  return {};
}

std::string valueText(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// Names every setting that keeps a LUT from holding the result, each with
// its reason, in one line: with every non-zero number that may be 0 set to
// 0 the result must fit a LUT; each of them is then tried alone.
[[noreturn]] void refuseSettings(Instance& instance, const std::vector<float>& lattice, const ExportOptions& o,
                                 const std::string& why) {
  std::vector<std::pair<std::string, double>> candidates;
  for (const auto& p : instance.effect().params.params)
    if (p->type == kOfxParamTypeDouble && !p->props.getInt(kOfxParamPropSecret) && !p->doubles.empty() &&
        p->doubles[0] != 0.0 && p->props.getDouble(kOfxParamPropMin) <= 0.0 &&
        p->props.getDouble(kOfxParamPropMax) >= 0.0)
      candidates.emplace_back(p->name, p->doubles[0]);
  for (const auto& [name, value] : candidates) applySetting(instance, name, "0");
  std::string named, fix;
  if (whyNoLut(instance, lattice, o).empty())
    for (const auto& [name, value] : candidates) {
      applySetting(instance, name, valueText(value));
      if (const std::string reason = whyNoLut(instance, lattice, o); !reason.empty()) {
        char shown[32];
        std::snprintf(shown, sizeof shown, "%g", value);
        named += (named.empty() ? "" : ", ") + name + "=" + shown + " (" + reason + ")";
        fix += " --set " + name + "=0";
      }
      applySetting(instance, name, "0");
    }
  if (named.empty())
    throw UsageError("no LUT can hold the plug-in's result at these settings, " + why +
                     " (set the effects that vary over time or reach neighbouring pixels, such as grain, weave and "
                     "halation, to 0)");
  throw UsageError("no LUT can hold the plug-in's result at these settings: " + named + "; set them to 0 (" +
                   fix.substr(1) + ")");
}

}  // namespace

int runExportLut(const std::vector<std::string>& args, const std::string& argv0) {
  std::vector<std::string> rest = args;
  const ColourOptions colourOptions = takeColourOptions(rest);
  const ExportOptions o = parseExportOptions(rest, argv0);
  // As render does: a folder, pipe, device or socket at the output's name is
  // never replaced, and the folder must take the file; checked before the work.
  if (const std::string why = whyNotWritableFile(o.output); !why.empty()) throw UsageError("cannot write output: " + why);
  FrameColour colour(colourOptions, o.bundle);

  auto bundle = Bundle::open(o.bundle);
  Plugin& plugin = bundle->plugin(o.pluginId);
  const std::string context =
      plugin.supportsContext(kOfxImageEffectContextFilter) ? kOfxImageEffectContextFilter : kOfxImageEffectContextGeneral;
  auto instance = plugin.createInstance(context);
  for (const auto& [name, value] : o.settings) applySetting(*instance, name, value);
  colour.useEffect(*instance);
  const std::string inputSpace =
      colour.options().inputSpace.empty() ? colour.effectSpace() : colour.options().inputSpace;
  const std::string outputSpace =
      colour.options().outputSpace.empty() ? colour.effectSpace() : colour.options().outputSpace;

  const int n = o.size;
  std::vector<float> lattice = latticeValues(n);
  // A linear input is sampled through the shaper.
  const bool shaped = !inputSpace.empty() && colour.sceneLinear(inputSpace);
  const Shaper shaper;
  if (shaped)
    for (size_t i = 0; i < lattice.size(); ++i)
      if (i % 4 != 3) lattice[i] = shaper.inverse(lattice[i]);
  colour.convert(lattice, inputSpace, colour.effectSpace());
  std::vector<float> result;
  if (const std::string why = whyNoLut(*instance, lattice, o, &result); !why.empty())
    refuseSettings(*instance, lattice, o, why);
  colour.convert(result, colour.effectSpace(), outputSpace);
  for (float v : result)
    if (!std::isfinite(v)) throw UsageError("the plug-in's result holds values that are not finite; no LUT written");

  std::string settings;
  for (const auto& [name, value] : o.settings) settings += " " + name + "=" + value;
  const std::string comment = "emulsa export-lut: " + plugin.info().identifier + (settings.empty() ? "" : ",") +
                              settings + "; input " + (inputSpace.empty() ? "as the effect takes it" : inputSpace) +
                              ", output " + (outputSpace.empty() ? "as the effect gives it" : outputSpace);
  const std::string title = fs::path(o.output).stem().string();
  writeTextSafely(o.output, shaped ? shapedCubeText(shaper, result, n, title, comment)
                                   : cubeText(result, n, title, comment));
  std::fprintf(stderr, "emulsa: wrote %s (%d points a side%s)\n", o.output.c_str(), n,
               shaped ? ", after a shaper for linear input up to 256" : "");
  return 0;
}

}  // namespace emulsa::host
