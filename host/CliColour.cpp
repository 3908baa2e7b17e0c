/*
 * Picks the colour spaces that frames pass through between image files and the effect's I/O space,
 * using up to two OpenColorIO configs: the files' config and, when it is a different file, the
 * bundle's own. takeColourOptions removes the colour options from the command line, and the
 * FrameColour constructor loads the configs and resolves the spaces named there. useEffect sets
 * the effect space from the instance's colorSpaceTransform choice. That space is what
 * inputSpaceOf, outputSpaceOf, readFrameForEffect and writeFrameFromEffect convert from and to.
 * convert crosses between the two configs when a pair of spaces is split across them. Messages go
 * through say, which prints each key once.
 */
#include "CliColour.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "Cli.h"
#include "HostState.h"
#include "LibraryMessages.h"

namespace emulsa::host {
namespace {

constexpr const char* kIoSpaceParam = "colorSpaceTransform";
constexpr const char* kDisplayFileSpace = "sRGB";
constexpr std::string_view kDisplaySuffix = " (display)";

// The config's colour space of an I/O space option: the option's own name
// when the config knows it, else for a display-referred option ("Rec.709
// (display)") the display encoding it names: the file is the timeline, no
// view stands between them.
std::string ioSpaceName(const ColourSpaces& spaces, const std::string& option) {
  // A name the config knows is kept. Otherwise "Rec.709 (display)" becomes "Rec.709"; a bare "
  // (display)" is not longer than the suffix and is kept as it is.
  if (!spaces.find(option).empty()) return option;
  const std::string_view name(option);
  if (name.size() > kDisplaySuffix.size() && name.ends_with(kDisplaySuffix))
    return std::string(name.substr(0, name.size() - kDisplaySuffix.size()));
  return option;
}

}  // namespace

// Recognised options and their values are removed from args, and the rest keep their order for the
// subcommand's own parser. A repeated option keeps its last value. --output-channels with no value
// reads as "" and is refused.
ColourOptions takeColourOptions(std::vector<std::string>& args) {
  ColourOptions o;
  std::vector<std::string> rest;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--output-channels") {
      const std::string value = i + 1 < args.size() ? args[++i] : "";
      if (value != "RGB" && value != "RGBA") throw UsageError("--output-channels takes RGB or RGBA");
      o.outputChannels = value == "RGB" ? 3 : 4;
      continue;
    }
    std::string* target = args[i] == "--colorconfig"    ? &o.config
                          : args[i] == "--input-space"  ? &o.inputSpace
                          : args[i] == "--output-space" ? &o.outputSpace
                                                        : nullptr;
    if (!target) {
      rest.push_back(args[i]);
      continue;
    }
    if (i + 1 >= args.size() || args[i + 1].empty()) throw UsageError("option " + args[i] + " needs a value");
    *target = args[++i];
  }
  args = std::move(rest);
  return o;
}

// With no config found and no colour option given, files_ stays null, so convert does nothing. If
// equivalent fails, the error code is set and the result is false, so the bundle's config is still
// loaded.
FrameColour::FrameColour(ColourOptions options, const std::string& bundlePath, uint64_t memoryLimit)
    : options_(std::move(options)) {
  const std::string config = findColourConfig(options_.config, bundlePath);
  const bool asked = !options_.config.empty() || !options_.inputSpace.empty() || !options_.outputSpace.empty();
  if (config.empty()) {
    if (asked) throw UsageError("no OpenColorIO config found (give --colorconfig FILE or set OCIO)");
    return;
  }
  files_ = std::make_unique<ColourSpaces>(config, memoryLimit);
  // The bundle's own config beside a studio's: it holds the effect's I/O
  // spaces. One that cannot be used leaves the studio's alone.
  const std::string own = findBundleConfig(bundlePath);
  std::error_code ec;
  if (!own.empty() && !std::filesystem::equivalent(own, config, ec)) {
    try {
      ours_ = std::make_unique<ColourSpaces>(own, memoryLimit);
    } catch (const UsageError&) {
      ours_.reset();
    }
  }
  // This runs after both configs are loaded, so the named spaces may come from either of them.
  resolveOptionSpaces();
}

// Spaces named on the command line, in the files' config or ours; a name
// neither has is refused (the effect may still leave ours out: see useEffect).
void FrameColour::resolveOptionSpaces() {
  // The option is replaced by the config's own spelling as returned by find.
  if (!options_.inputSpace.empty()) options_.inputSpace = requireSpace(options_.inputSpace, "input space");
  if (!options_.outputSpace.empty()) options_.outputSpace = requireSpace(options_.outputSpace, "output space");
}

FrameColour::~FrameColour() = default;

// The files' config is tried first, so a name that both configs have resolves there.
const ColourSpaces* FrameColour::configOf(const std::string& name) const {
  if (files_ && !files_->find(name).empty()) return files_.get();
  if (ours_ && !ours_->find(name).empty()) return ours_.get();
  return nullptr;
}

std::string FrameColour::known(const std::string& name) const {
  const ColourSpaces* config = configOf(name);
  return config ? config->find(name) : std::string();
}

std::string FrameColour::requireSpace(const std::string& name, const char* what) const {
  if (std::string found = known(name); !found.empty()) return found;
  return files_->require(name, what);  // throws, naming the files' config's spaces
}

bool FrameColour::displayReferred(const std::string& name) const {
  const ColourSpaces* config = configOf(name);
  return config && config->displayReferred(name);
}

bool FrameColour::sceneLinear(const std::string& name) const {
  const ColourSpaces* config = configOf(name);
  return config && config->sceneLinear(name);
}

uint64_t FrameColour::loadBytes() const {
  return (files_ ? files_->loadBytes() : 0) + (ours_ ? ours_->loadBytes() : 0);
}

// Warnings always print and other messages print only when logging is on. The lock covers only the
// set of keys, so each key prints at most once even across threads.
void FrameColour::say(const std::string& key, const std::string& text, bool warning) const {
  if (!warning && !HostState::get().printLogMessages) return;
  {
    std::lock_guard lock(mutex_);
    if (!said_.insert(key).second) return;
  }
  std::fprintf(hostMessages(), "emulsa: %s%s\n", warning ? "warning: " : "", text.c_str());
}

// effectSpace_ is cleared first, so an effect without an I/O choice does not keep the space of an
// earlier one.
void FrameColour::useEffect(Instance& instance) {
  effectSpace_.clear();
  if (!files_) return;
  const Param* io = instance.effect().params.find(kIoSpaceParam);
  if (io && io->type == kOfxParamTypeChoice) {
    const auto options = instance.choiceOptions(kIoSpaceParam);
    const int index = instance.getInt(kIoSpaceParam);
    // An index outside the option list is refused, not clamped.
    if (index < 0 || size_t(index) >= options.size())
      throw UsageError("the effect's " + std::string(kIoSpaceParam) + " has no option " + std::to_string(index));
    // The files' config when it has the space (ours, or a studio's that
    // took our spaces in), else the bundle's own.
    const std::string& option = options[size_t(index)];
    // The files' config takes the option's name first; the bundle's config is used only when the
    // files' config lacks it and the bundle's has it.
    std::string name = ioSpaceName(*files_, option);
    if (files_->find(name).empty() && ours_ && !ours_->find(ioSpaceName(*ours_, option)).empty())
      name = ioSpaceName(*ours_, option);
    effectSpace_ = requireSpace(name, "colour space of the effect's I/O space");
  } else {
    // Another plug-in's spaces are those of the files' config alone.
    if (ours_) {
      // Once the bundle's config is dropped, the option spaces are resolved again, so they must
      // now exist in the files' config.
      ours_.reset();
      resolveOptionSpaces();
    }
    // Without --input-space or --output-space the effect space stays empty, and convert then does
    // nothing.
    if (!options_.inputSpace.empty() || !options_.outputSpace.empty())
      effectSpace_ = files_->require("scene_linear", "role");
  }
}

// Collects every space a render may convert between and hands each config its share. A space of
// neither config goes to the files' config.
void FrameColour::admitConversions(const std::string& inputPath, const std::string& outputPath) const {
  if (!converts()) return;
  // The spaces the input may be read as (display-referred or not: an 8-bit
  // TIFF and a float one share the extension) and those the output is
  // written in for each.
  std::vector<std::string> inputs;
  if (!options_.inputSpace.empty()) {
    inputs.push_back(options_.inputSpace);
  } else {
    inputs.push_back(effectSpace_);
    if (holdsDisplayValues(inputPath, false)) {
      std::string why;
      if (std::string display = defaultInputSpace(inputPath, false, why); !display.empty()) inputs.push_back(display);
    }
  }
  std::vector<std::string> spaces{effectSpace_};
  for (const std::string& in : inputs) {
    spaces.push_back(in);
    // Integer or float: the output's depth follows each input's.
    spaces.push_back(outputSpaceOf(outputPath, in, true));
    spaces.push_back(outputSpaceOf(outputPath, in, false));
  }
  std::vector<std::string> mine, theirs;
  for (const std::string& space : spaces)
    (configOf(space) == ours_.get() && ours_ ? theirs : mine).push_back(space);
  files_->admit(mine);
  if (ours_) ours_->admit(theirs);
}

// Both display branches return sRGB and differ only in the reason given; a file that does not hold
// display values is read in the effect's space.
std::string FrameColour::defaultInputSpace(const std::string& path, bool floatPixels, std::string& why) const {
  if (!holdsDisplayValues(path, floatPixels)) {
    why = "the effect's I/O space";
    return effectSpace_;
  }
  if (displayReferred(effectSpace_)) {
    why = "a display-referred file on a display-referred timeline";
    return requireSpace(kDisplayFileSpace, "colour space for display-referred files");
  }
  why = "a display-referred file";
  return requireSpace(kDisplayFileSpace, "colour space for display-referred files");
}

// Switches the effect's I/O choice to "sRGB (display)" only when no space was named, the choice
// was not --set, and the input states no space. Both the input and the output, at its depth, must
// also hold display values. Returns whether the switch was made, after notifying the effect
// through paramChanged.
bool FrameColour::preferDisplaySpace(Instance& instance, const std::string& input, const std::string& output,
                                     const std::vector<std::pair<std::string, std::string>>& settings,
                                     const std::optional<SampleDepth>& depth) {
  if (!files_ || !options_.inputSpace.empty() || !options_.outputSpace.empty() || input.empty()) return false;
  const Param* io = instance.effect().params.find(kIoSpaceParam);
  if (!io || io->type != kOfxParamTypeChoice) return false;
  for (const auto& setting : settings)
    if (setting.first == kIoSpaceParam) return false;
  ImageFileInfo info;
  try {
    info = probeImageFile(input);
  } catch (const ImageFileError&) {
    return false;  // reported when the frame is read
  }
  if (!info.colourSpace.empty() || !holdsDisplayValues(input, info.floatPixels) ||
      !holdsDisplayValues(output, outputDepth(output, depth, info.depth).floating()))
    return false;
  const std::string option = std::string(kDisplayFileSpace) + std::string(kDisplaySuffix);
  const auto options = instance.choiceOptions(kIoSpaceParam);
  if (std::find(options.begin(), options.end(), option) == options.end()) return false;
  instance.setChoice(kIoSpaceParam, option);
  instance.paramChanged(kIoSpaceParam);
  say("photo", input + " is a display-referred photo: the effect works on it in its I/O space \"" + option +
                   "\" (the neutral display view taken back and applied again; --set colorSpaceTransform=... says "
                   "otherwise)",
      false);
  return true;
}

// Precedence: --input-space; then the file's stated space when a config knows it (an unknown one
// warns and falls back); then a space whose primaries match the file's chromaticities; then the
// default.
std::string FrameColour::inputSpaceOf(const std::string& path, const ImageFile& file) const {
  if (!converts()) return {};
  if (!options_.inputSpace.empty()) return options_.inputSpace;
  std::string why;
  const std::string fallback = defaultInputSpace(path, file.floatPixels, why);
  const std::string kind = std::filesystem::path(path).extension().string();
  if (!file.colourSpace.empty()) {
    if (std::string stated = known(file.colourSpace); !stated.empty()) return stated;
    say("unknown " + file.colourSpace,
        path + " states the colour space '" + file.colourSpace + "', which " + files_->configPath() +
            " does not have; read as " + fallback + " (give --input-space or a config that has it)",
        true);
    return fallback;
  }
  if (file.chromaticities) {
    // A match must resolve to the config that found it, so a name of the bundle's config shadowed
    // by the files' config is passed over.
    for (const ColourSpaces* config : {files_.get(), ours_.get()})
      if (config)
        if (std::string space = config->spaceOfChromaticities(*file.chromaticities);
            !space.empty() && configOf(space) == config) {
          say("chromaticities " + space, path + " states the primaries of " + space + "; read as " + space, false);
          return space;
        }
    say("chromaticities", path + " states primaries no linear colour space of the config has; read as " + fallback,
        false);
    return fallback;
  }
  // The key includes the extension and pixel kind, e.g. "default .png int", so the note prints
  // once for each kind of file.
  say("default " + kind + (file.floatPixels ? " float" : " int"),
      path + " states no colour space; read as " + fallback + " (" + why + "; --input-space says otherwise)", false);
  return fallback;
}

// For a file that holds display values: a display-referred input keeps its space, else the default
// view space of the files' then the bundle's config, else sRGB. Otherwise, a float file keeps a
// scene-referred input's space (an EXR read as ACEScg is written as ACEScg), and anything else
// gets the effect space.
std::string FrameColour::outputSpaceOf(const std::string& path, const std::string& inputSpace, bool floatFile) const {
  if (!converts()) return {};
  if (!options_.outputSpace.empty()) return options_.outputSpace;
  const bool displayInput = !inputSpace.empty() && displayReferred(inputSpace);
  if (holdsDisplayValues(path, floatFile)) {
    if (displayInput) return inputSpace;
    for (const ColourSpaces* config : {files_.get(), ours_.get()})
      if (config)
        if (std::string view = config->defaultViewSpace(); !view.empty() && configOf(view) == config) return view;
    return requireSpace(kDisplayFileSpace, "colour space for display-referred files");
  }
  if (floatFile && !inputSpace.empty() && !displayInput) return inputSpace;
  return effectSpace_;
}

// Does nothing without a config, for an empty space, or for the same space twice. A name neither
// config knows goes to the files' config, which reports it; otherwise convertTo crosses from the
// source config to the target one.
void FrameColour::convert(std::vector<float>& rgba, const std::string& from, const std::string& to) const {
  if (!files_ || from.empty() || to.empty() || from == to) return;
  const ColourSpaces* source = configOf(from);
  const ColourSpaces* target = configOf(to);
  if (!source || !target) return files_->convert(rgba, from, to);  // reports the unknown name
  source->convertTo(rgba, from, *target, to, *files_);
}

}  // namespace emulsa::host

namespace emulsa::host {

// Same rule as in connectClips: two or four or more channels are unpremultiplied, one or three
// opaque.
const char* premultiplicationOf(const ImageFile& file) {
  return file.channels == 2 || file.channels >= 4 ? kOfxImageUnPreMultiplied : kOfxImageOpaque;
}

ImageFile readFrameForEffect(const std::string& path, uint64_t memoryLimit, const FrameColour& colour,
                             std::vector<float> storage, const std::string& outputPath, const std::string& compression) {
  // Besides the frames: writing the output, and what the colour library loads.
  const auto alsoNeeded = [&](long long w, long long h) {
    // The memory budget for reading also counts what the colour library loads and, when an output
    // is given, the bytes needed to write it.
    return colour.loadBytes() + (outputPath.empty() ? 0 : writeBytesOf(outputPath, compression, w, h));
  };
  ImageFile file = readImageFile(path, memoryLimit, AlphaForm::Straight, std::move(storage), alsoNeeded);
  std::string space = colour.inputSpaceOf(path, file);
  if (!file.colourSpace.empty() && colour.options().inputSpace.empty() && space != colour.effectSpace()) {
    // A stated space the configs cannot take into the effect's: one
    // warning, and the file is read as if it stated nothing.
    try {
      // A mid-grey test pixel checks that the stated space can reach the effect's before the whole
      // frame is converted.
      std::vector<float> probe{0.18f, 0.18f, 0.18f, 1.0f};
      colour.convert(probe, space, colour.effectSpace());
    } catch (const UsageError& e) {
      // Only floatPixels is kept, so inputSpaceOf treats the file as stating nothing and returns
      // the default.
      ImageFile unstated;
      unstated.floatPixels = file.floatPixels;
      const std::string fallback = colour.inputSpaceOf(path, unstated);
      colour.say("unconvertible " + space, path + " states " + space + ", " + e.what() + "; read as " + fallback, true);
      space = fallback;
    }
  }
  colour.convert(file.image.pixels, space, colour.effectSpace());
  // The space actually used is recorded so that writeFrameFromEffect can pass it to outputSpaceOf
  // as the input's space.
  if (!space.empty()) file.colourSpace = space;
  return file;
}

size_t valuesOutsideUnit(const std::vector<float>& rgba) {
  constexpr float kSlack = 0.5f / 255.0f;  // what 8-bit rounding absorbs anyway
  size_t n = 0;
  for (size_t i = 0; i < rgba.size(); ++i)
    if (i % 4 != 3 && !(rgba[i] >= -kSlack && rgba[i] <= 1.0f + kSlack)) ++n;
  return n;
}

std::string writeFrameFromEffect(const std::string& path, RgbaImage& image, const ImageFile& input,
                                 const FrameColour& colour, const WriteOptions& format) {
  WriteOptions options = format;
  const bool floatFile = writesFloats(path, options.depth);
  options.alpha = AlphaForm::Straight;
  // --output-channels wins; otherwise a one- or three-channel input is written as RGB and anything
  // else as RGBA.
  options.channels = colour.outputChannels() ? colour.outputChannels() : input.channels == 1 || input.channels == 3 ? 3 : 4;
  options.colourSpace = colour.outputSpaceOf(path, input.colourSpace, floatFile);
  colour.convert(image.pixels, colour.effectSpace(), options.colourSpace);
  // An integer file holds 0..1: say so when values beyond it are clipped.
  std::string warning;
  if (!floatFile)
    if (const size_t clipped = valuesOutsideUnit(image.pixels); clipped > 0) {
      char text[64];
      // The percentage is over colour values only: a 1920x1080 frame has 6,220,800, so 62,208
      // clipped values print as "1%".
      std::snprintf(text, sizeof text, "%.3g%%", 100.0 * double(clipped) / double(image.pixels.size() / 4 * 3));
      warning = "warning: " + path + ": " + text + " of the values lie outside 0..1" +
                (options.colourSpace.empty() ? "" : " in " + options.colourSpace) + " and are clipped (" +
                (holdsDisplayValues(path, false) && options.colourSpace == input.colourSpace
                     ? "the I/O space \"sRGB (display)\" rolls highlights off: --set 'colorSpaceTransform=sRGB "
                       "(display)'; an EXR keeps them)"
                     : "an EXR keeps them; a display view given with --output-space rolls highlights off)");
    }
  // The clipping warning is returned rather than printed; an empty string means nothing was
  // clipped or the file holds floats.
  writeImageSafely(path, image, input.windows, options);
  return warning;
}

}  // namespace emulsa::host
