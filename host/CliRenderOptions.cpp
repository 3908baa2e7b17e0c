/*
 * Turns the render command's arguments into RenderOptions. Colour options and --quiet are removed
 * from the arguments first. The remaining arguments are matched against one static option table,
 * whose entries either store a parsed value or, with a null apply, exist only for the help.
 * Leftover words become INPUT and OUTPUT, and the finished options are checked against each other
 * and against the output file's format. The same table drives renderOptionHelp, so each option and
 * its help line stay together.
 */
#include "CliRenderOptions.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "Cli.h"
#include "CliSuggest.h"
#include "HostState.h"
#include "Progress.h"

namespace emulsa::host {
namespace {

// A size in bytes with an optional K, M or G (powers of 1024).
bool parseSize(const std::string& text, uint64_t& out) {
  // A leading digit is required because strtoull would accept leading spaces and a sign, so " 2G"
  // and "-1" are refused here.
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long n = std::strtoull(text.c_str(), &end, 10);
  // errno is set for values too large for unsigned long long. end points just past the digits, so
  // what follows them is the unit.
  if (errno != 0 || !end) return false;
  const std::string unit = end;
  int shift = 0;
  if (unit == "K" || unit == "k") shift = 10;
  else if (unit == "M" || unit == "m") shift = 20;
  else if (unit == "G" || unit == "g") shift = 30;
  else if (!unit.empty()) return false;
  // Zero is refused, and n must still fit after the shift. For G the limit is ~0ull >> 30, so "3G"
  // gives 3 << 30 = 3221225472 bytes, while any larger value that would overflow fails.
  if (n == 0 || n > (~0ull >> shift)) return false;
  out = uint64_t(n) << shift;
  return true;
}

// Frame lists and chunks that cannot be read are command-line errors.
template <typename Parse>
auto parseFrameOption(Parse parse, const std::string& text) {
  // Only FrameListError becomes a usage error; other exceptions pass through unchanged. The return
  // type is whatever parse returns.
  try {
    return parse(text);
  } catch (const FrameListError& e) {
    throw UsageError(e.what());
  }
}

std::string contextNamed(const std::string& name) {
  if (name == "filter") return kOfxImageEffectContextFilter;
  if (name == "general") return kOfxImageEffectContextGeneral;
  if (name == "generator") return kOfxImageEffectContextGenerator;
  throw UsageError("bad context '" + name + "' (expected filter, general or generator)");
}

// Values from 0 to 1023 are accepted. The message names the option without its leading dashes, as
// the callers pass it.
void parseIndex(const std::string& option, const std::string& text, unsigned& out) {
  long n = 0;
  if (!parseInt(text, 0, 1023, n)) throw UsageError("bad " + option + " index '" + text + "' (expected 0 to 1023)");
  out = unsigned(n);
}

struct OptionSpec {
  const char* name;
  const char* value;  // what the value is, for the help; null for a switch
  const char* help;
  // Null for options taken before the table is consulted (colour, --quiet).
  void (*apply)(RenderOptions& o, const std::string& value);
};

// The table is built once, on the first call, and is shared by parsing and help; its order is the
// order of the help listing. A repeated option is applied again each time, so single-valued
// options keep the last value while --clip and --set accumulate.
const std::vector<OptionSpec>& optionTable() {
  static const std::vector<OptionSpec> table = {
      {"--bundle", "BUNDLE", "the OpenFX bundle (default: see below)",
       [](RenderOptions& o, const std::string& v) { o.bundle = v; }},
      {"--plugin", "ID", "plug-in identifier (default: the first)",
       [](RenderOptions& o, const std::string& v) { o.pluginId = v; }},
      {"--plugin-version", "MAJOR[.MINOR]", "plug-in version (default: the highest)",
       [](RenderOptions& o, const std::string& v) { o.pluginVersion = parseVersionWanted(v); }},
      {"--context", "filter|general|generator", "context (default: from the inputs)",
       [](RenderOptions& o, const std::string& v) { o.context = contextNamed(v); }},
      {"--clip", "NAME=FILE", "feeds input clip NAME; repeatable",
       [](RenderOptions& o, const std::string& v) {
         const size_t eq = v.find('=');
         // NAME and FILE must both be non-empty, so "=a.exr", "Source=" and "Source" fail. Only
         // the first '=' splits the value, so "Source=a=b.exr" feeds the file "a=b.exr".
         if (eq == std::string::npos || eq == 0 || eq + 1 == v.size())
           throw UsageError("--clip needs NAME=FILE, got '" + v + "'");
         o.clips.emplace_back(v.substr(0, eq), v.substr(eq + 1));
       }},
      {"--set", "NAME=VALUE", "sets a parameter; repeatable",
       [](RenderOptions& o, const std::string& v) { o.settings.push_back(parseSetting(v)); }},
      {"--size", "WxH", "frame size (default: the input's)",
       [](RenderOptions& o, const std::string& v) { o.size = parseFrameSize(v); }},
      {"--format-from", "FILE", "frame size of FILE's display window",
       [](RenderOptions& o, const std::string& v) { o.formatFrom = v; }},
      {"--frames", "LIST", "frames: A-B, A-BxS (every S-th), 1,5,9-12",
       [](RenderOptions& o, const std::string& v) { o.frames = parseFrameOption(parseFrameList, v); }},
      {"--chunk", "K/N", "only the K-th of N equal parts of them",
       [](RenderOptions& o, const std::string& v) { o.chunk = parseFrameOption(parseChunk, v); }},
      {"--skip-existing", nullptr, "skips frames complete with these settings",
       [](RenderOptions& o, const std::string&) { o.skipExisting = true; }},
      {"--time", "T", "time of one file (default: from its name)",
       [](RenderOptions& o, const std::string& v) { o.time = parseTime(v); }},
      {"--threads", "N", "render threads (default: all cores)",
       [](RenderOptions& o, const std::string& v) { o.threads = parseThreadCount(v); }},
      {"--memory-limit", "SIZE", "host memory limit, like 2G (default 8G)",
       [](RenderOptions& o, const std::string& v) {
         if (!parseSize(v, o.memoryLimit)) throw UsageError("bad memory limit '" + v + "' (expected a size like 512M or 8G)");
       }},
      {"--compression", "NAME", "EXR and TIFF compression (default none)",
       [](RenderOptions& o, const std::string& v) { o.compression = v; }},
      {"--depth", "8|10|12|16|half|float", "output depth (default: as the input's)",
       [](RenderOptions& o, const std::string& v) {
         o.depth = parseSampleDepth(v);
         if (!o.depth) throw UsageError("bad depth '" + v + "' (expected 8, 10, 12, 16, half or float)");
       }},
      {"--backend", "cpu|opencl|cuda", "where the plug-in renders (default cpu)",
       [](RenderOptions& o, const std::string& v) {
         if (v != "cpu" && v != "opencl" && v != "cuda")
           throw UsageError("bad back-end '" + v + "' (expected cpu, opencl or cuda)");
         // Both flags are set on every use, so a later --backend overrides an earlier one and cpu
         // clears both.
         o.openCL = v == "opencl";
         o.cuda = v == "cuda";
       }},
      {"--opencl-platform", "P", "OpenCL platform index (default 0)",
       [](RenderOptions& o, const std::string& v) { parseIndex("opencl-platform", v, o.openCLPlatform); }},
      {"--opencl-device", "D", "OpenCL device index (default 0)",
       [](RenderOptions& o, const std::string& v) { parseIndex("opencl-device", v, o.openCLDevice); }},
      {"--input-space", "NAME", "colour space of the input files", nullptr},
      {"--output-space", "NAME", "colour space of the output files", nullptr},
      {"--colorconfig", "FILE", "the OpenColorIO config", nullptr},
      {"--output-channels", "RGB|RGBA", "output channels (default: the input's)", nullptr},
      {"--check-only", nullptr, "checks the arguments; renders nothing",
       [](RenderOptions& o, const std::string&) { o.checkOnly = true; }},
      {"--verbose", nullptr, "plug-in log messages, missing suites",
       [](RenderOptions&, const std::string&) { HostState::get().printLogMessages = true; }},
      {"--quiet", nullptr, "no progress lines", nullptr},
  };
  return table;
}

}  // namespace

VersionWanted parseVersionWanted(const std::string& text) {
  const size_t dot = text.find('.');
  // Without a dot, substr(0, npos) is the whole text and minor stays empty.
  const std::string major = text.substr(0, dot), minor = dot == std::string::npos ? "" : text.substr(dot + 1);
  const auto digits = [](const std::string& part) {
    // Fewer than ten digits keeps each part below 10^9, so stoul cannot throw and the value fits
    // in unsigned.
    return !part.empty() && part.size() < 10 &&
           std::all_of(part.begin(), part.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
  };
  if (!digits(major) || (dot != std::string::npos && !digits(minor)))
    throw UsageError("bad plug-in version '" + text + "' (expected MAJOR or MAJOR.MINOR, like 2 or 2.1)");
  VersionWanted v;
  v.major = unsigned(std::stoul(major));
  // minor is assigned only when a dot was given; "2" leaves it as VersionWanted's default.
  if (dot != std::string::npos) v.minor = unsigned(std::stoul(minor));
  return v;
}

std::pair<int, int> parseFrameSize(const std::string& text) {
  const size_t x = text.find('x');
  const auto digits = [](const std::string& part) {
    return !part.empty() && part.size() < 10 &&
           std::all_of(part.begin(), part.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
  };
  long w = 0, h = 0;
  // The digit check runs first, so only plain digits reach parseInt. Each side must then lie in 1
  // to 2^24 (16777216), so "1920x1080" gives {1920, 1080} and "0x5" fails on its zero width.
  if (x == std::string::npos || !digits(text.substr(0, x)) || !digits(text.substr(x + 1)) ||
      !parseInt(text.substr(0, x), 1, 1L << 24, w) || !parseInt(text.substr(x + 1), 1, 1L << 24, h))
    throw UsageError("bad frame size '" + text + "' (expected WIDTHxHEIGHT, like 1920x1080)");
  return {int(w), int(h)};
}

RenderOptions parseRenderOptions(const std::vector<std::string>& arguments, const std::string& argv0) {
  RenderOptions o;
  std::vector<std::string> args = arguments;
  // These are taken out before the loop, which is why their table entries have no apply. One left
  // in args would be reported as an unknown option, because the lookup below skips entries with a
  // null apply.
  o.colour = takeColourOptions(args);
  o.quiet = takeQuietOption(args);
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const OptionSpec* spec = nullptr;
    for (const OptionSpec& s : optionTable())
      if (a == s.name && s.apply) spec = &s;
    if (!spec) {
      // A lone "-" is treated as a file name, not an option.
      if (a.size() > 1 && a[0] == '-') {
        std::vector<std::string> names;
        // Suggestions draw on every name in the table, including the ones taken out earlier.
        for (const OptionSpec& s : optionTable()) names.push_back(s.name);
        throw UsageError("unknown option " + a + didYouMean(a, names));
      }
      positional.push_back(a);
      continue;
    }
    // The value is always the next argument, even one starting with a dash: "--bundle --size" sets
    // the bundle to "--size".
    if (spec->value && i + 1 >= args.size()) throw UsageError("option " + a + " needs a value");
    spec->apply(o, spec->value ? args[++i] : std::string());
  }
  // One name is OUTPUT alone; two names are INPUT then OUTPUT. The last name is always OUTPUT.
  if (positional.empty() || positional.size() > 2)
    throw UsageError("render needs INPUT and OUTPUT, or OUTPUT alone with --clip or for a generator (got " +
                     std::to_string(positional.size()) + " file names)");
  if (positional.size() == 2) o.input = positional[0];
  o.output = positional.back();
  // These checks run after every option has been read, so they hold whatever order the options
  // were given in.
  if (o.size && !o.formatFrom.empty()) throw UsageError("give --size or --format-from, not both");
  // The default bundle is derived from argv0 only when --bundle was not given.
  if (o.bundle.empty()) o.bundle = defaultBundlePath(argv0);
  if (const std::string why = whyNotCompression(o.output, o.compression); !why.empty()) throw UsageError(why);
  if (o.depth)
    if (const std::string why = whyNotDepth(o.output, *o.depth); !why.empty()) throw UsageError(why);
  return o;
}

std::string renderOptionHelp() {
  std::string text;
  for (const OptionSpec& s : optionTable()) {
    std::string head = std::string("    ") + s.name + (s.value ? std::string(" ") + s.value : "");
    // Heads are padded to column 38. A head of 38 or more characters puts the help on the next
    // line, indented 38 spaces: "    --opencl-platform P" is 23 characters and gets 15 spaces.
    if (head.size() < 38) head.append(38 - head.size(), ' ');
    else head.append("\n").append(38, ' ');
    text += head + s.help + "\n";
  }
  return text;
}

}  // namespace emulsa::host
