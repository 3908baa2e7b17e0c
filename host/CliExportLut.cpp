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

std::string cubeText(const std::vector<float>& rgba, int n, const std::string& title, const std::string& comment) {
  std::ostringstream s;
  s << "# " << comment << "\nTITLE \"" << title << "\"\nLUT_3D_SIZE " << n
    << "\nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 1 1\n";
  char line[96];
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    std::snprintf(line, sizeof line, "%.9g %.9g %.9g\n", double(rgba[i]), double(rgba[i + 1]), double(rgba[i + 2]));
    s << line;
  }
  return s.str();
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
  const std::string inputSpace = colourOptions.inputSpace.empty() ? colour.effectSpace() : colour.spaces()->require(colourOptions.inputSpace, "input space");
  const std::string outputSpace = colourOptions.outputSpace.empty() ? colour.effectSpace() : colour.spaces()->require(colourOptions.outputSpace, "output space");

  if (instance->clipPreferences().frameVarying)
    throw UsageError("the plug-in's result at these settings changes from frame to frame; a LUT cannot hold it "
                     "(set the effects that vary over time, such as grain and weave, to 0)");

  const int n = o.size;
  std::vector<float> lattice = latticeValues(n);
  colour.convert(lattice, inputSpace, colour.effectSpace());
  std::vector<float> result = renderPixels(*instance, lattice, o.time, o.threads);
  const std::vector<float> again =
      reversedPixels(renderPixels(*instance, reversedPixels(lattice), o.time + 1.0, o.threads));
  float worst = 0.0f;
  for (size_t i = 0; i < result.size(); ++i) {
    const float d = std::fabs(result[i] - again[i]);
    if (!(d <= kSameTolerance * std::max(1.0f, std::fabs(result[i])))) worst = std::isnan(d) ? INFINITY : std::max(worst, d);
  }
  if (worst > 0.0f) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", double(worst));
    throw UsageError("the plug-in's result at these settings depends on neighbouring pixels or on the frame (two "
                     "renders of the lattice differ by up to " + std::string(text) +
                     "); a LUT cannot hold it (set such effects, for example halation, to 0)");
  }
  colour.convert(result, colour.effectSpace(), outputSpace);
  for (float v : result)
    if (!std::isfinite(v)) throw UsageError("the plug-in's result holds values that are not finite; no LUT written");

  std::string settings;
  for (const auto& [name, value] : o.settings) settings += " " + name + "=" + value;
  const std::string comment = "emulsa export-lut: " + plugin.info().identifier + (settings.empty() ? "" : ",") +
                              settings + "; input " + (inputSpace.empty() ? "as the effect takes it" : inputSpace) +
                              ", output " + (outputSpace.empty() ? "as the effect gives it" : outputSpace);
  writeTextSafely(o.output, cubeText(result, n, fs::path(o.output).stem().string(), comment));
  std::fprintf(stderr, "emulsa: wrote %s (%d points a side)\n", o.output.c_str(), n);
  return 0;
}

}  // namespace emulsa::host
