#include "CliColour.h"

#include <cstdio>
#include <string_view>

#include "Cli.h"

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
  if (!spaces.find(option).empty()) return option;
  const std::string_view name(option);
  if (name.size() > kDisplaySuffix.size() && name.ends_with(kDisplaySuffix))
    return std::string(name.substr(0, name.size() - kDisplaySuffix.size()));
  return option;
}

}  // namespace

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

FrameColour::FrameColour(ColourOptions options, const std::string& bundlePath, uint64_t memoryLimit)
    : options_(std::move(options)) {
  const std::string config = findColourConfig(options_.config, bundlePath);
  const bool asked = !options_.config.empty() || !options_.inputSpace.empty() || !options_.outputSpace.empty();
  if (config.empty()) {
    if (asked) throw UsageError("no OpenColorIO config found (give --colorconfig FILE or set OCIO)");
    return;
  }
  spaces_ = std::make_unique<ColourSpaces>(config, memoryLimit);
  if (!options_.inputSpace.empty()) options_.inputSpace = spaces_->require(options_.inputSpace, "input space");
  if (!options_.outputSpace.empty()) options_.outputSpace = spaces_->require(options_.outputSpace, "output space");
}

FrameColour::~FrameColour() = default;

void FrameColour::useEffect(Instance& instance) {
  effectSpace_.clear();
  if (!spaces_) return;
  const Param* io = instance.effect().params.find(kIoSpaceParam);
  if (io && io->type == kOfxParamTypeChoice) {
    const auto options = instance.choiceOptions(kIoSpaceParam);
    const int index = instance.getInt(kIoSpaceParam);
    if (index < 0 || size_t(index) >= options.size())
      throw UsageError("the effect's " + std::string(kIoSpaceParam) + " has no option " + std::to_string(index));
    effectSpace_ =
        spaces_->require(ioSpaceName(*spaces_, options[size_t(index)]), "colour space of the effect's I/O space");
  } else if (!options_.inputSpace.empty() || !options_.outputSpace.empty()) {
    effectSpace_ = spaces_->require("scene_linear", "role");
  }
}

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
    if (holdsDisplayValues(inputPath, false))
      if (std::string display = spaces_->find(kDisplayFileSpace); !display.empty()) inputs.push_back(display);
  }
  std::vector<std::string> spaces{effectSpace_};
  for (const std::string& in : inputs) {
    spaces.push_back(in);
    // Integer or float: the output's depth follows each input's.
    spaces.push_back(outputSpaceOf(outputPath, in, true));
    spaces.push_back(outputSpaceOf(outputPath, in, false));
  }
  spaces_->admit(spaces);
}

std::string FrameColour::resolve(const std::string& name, const char* what) const {
  return spaces_->require(name, what);
}

std::string FrameColour::inputSpaceOf(const std::string& path, const ImageFile& file) const {
  if (!converts()) return {};
  if (!options_.inputSpace.empty()) return options_.inputSpace;
  if (holdsDisplayValues(path, file.floatPixels)) return resolve(kDisplayFileSpace, "colour space for display-referred files");
  return effectSpace_;
}

std::string FrameColour::outputSpaceOf(const std::string& path, const std::string& inputSpace, bool floatFile) const {
  if (!converts()) return {};
  if (!options_.outputSpace.empty()) return options_.outputSpace;
  if (!holdsDisplayValues(path, floatFile)) return effectSpace_;
  if (!spaces_->displayReferred(inputSpace))
    if (std::string view = spaces_->defaultViewSpace(); !view.empty()) return view;
  return resolve(kDisplayFileSpace, "colour space for display-referred files");
}

void FrameColour::convert(std::vector<float>& rgba, const std::string& from, const std::string& to) const {
  if (spaces_ && !from.empty() && !to.empty()) spaces_->convert(rgba, from, to);
}

}  // namespace emulsa::host

namespace emulsa::host {

const char* premultiplicationOf(const ImageFile& file) {
  return file.channels == 2 || file.channels >= 4 ? kOfxImageUnPreMultiplied : kOfxImageOpaque;
}

ImageFile readFrameForEffect(const std::string& path, uint64_t memoryLimit, const FrameColour& colour,
                             std::vector<float> storage, const std::string& outputPath, const std::string& compression) {
  // Besides the frames: writing the output, and what the colour library loads.
  const auto alsoNeeded = [&](long long w, long long h) {
    return colour.loadBytes() + (outputPath.empty() ? 0 : writeBytesOf(outputPath, compression, w, h));
  };
  ImageFile file = readImageFile(path, memoryLimit, AlphaForm::Straight, std::move(storage), alsoNeeded);
  const std::string space = colour.inputSpaceOf(path, file);
  colour.convert(file.image.pixels, space, colour.effectSpace());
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
  options.channels = colour.outputChannels() ? colour.outputChannels() : input.channels == 1 || input.channels == 3 ? 3 : 4;
  options.colourSpace = colour.outputSpaceOf(path, input.colourSpace, floatFile);
  colour.convert(image.pixels, colour.effectSpace(), options.colourSpace);
  // An integer file holds 0..1: say so when values beyond it are clipped.
  std::string warning;
  if (!floatFile)
    if (const size_t clipped = valuesOutsideUnit(image.pixels); clipped > 0) {
      char text[64];
      std::snprintf(text, sizeof text, "%.3g%%", 100.0 * double(clipped) / double(image.pixels.size() / 4 * 3));
      warning = "warning: " + path + ": " + text + " of the values lie outside 0..1" +
                (options.colourSpace.empty() ? "" : " in " + options.colourSpace) +
                " and are clipped (an EXR keeps them; a display view given with --output-space rolls highlights off)";
    }
  writeImageSafely(path, image, input.windows, options);
  return warning;
}

}  // namespace emulsa::host
