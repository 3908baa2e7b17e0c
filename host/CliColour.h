// Colour management of the render and export-lut commands: the options,
// and the conversions of frames into and out of the effect's I/O space.
#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ColourSpaces.h"
#include "ImageFiles.h"
#include "Instance.h"

namespace emulsa::host {

struct ColourOptions {
  std::string config;       // --colorconfig
  std::string inputSpace;   // --input-space
  std::string outputSpace;  // --output-space
  int outputChannels = 0;   // --output-channels RGB (3) or RGBA (4); 0: as the input
};

// Takes --colorconfig, --input-space, --output-space and --output-channels
// with their values out of args (the other options stay for the command's
// own parser).
ColourOptions takeColourOptions(std::vector<std::string>& args);

// The effect's I/O space is the colour space named by the current option of
// its `colorSpaceTransform` choice (a display-referred option such as
// "sRGB (display)" is the config's space of that display encoding, "sRGB");
// for other effects it is the config's scene_linear role when a space is
// given on the command line, and unknown (no conversion at all) otherwise.
//
// Two configs may be in use: the files' (--colorconfig, $OCIO, else the
// bundle's own) and the bundle's own, which holds the effect's I/O spaces
// when a studio's config does not. A colour space is looked up in the
// files' config first, then in the bundle's; conversions between the two
// are joined through their interchange roles.
class FrameColour {
 public:
  // memoryLimit bounds what the colour library loads (see ColourSpaces).
  FrameColour(ColourOptions options, const std::string& bundlePath, uint64_t memoryLimit = kDefaultMemoryBudget);
  ~FrameColour();

  // A display-referred photo (an 8- or 16-bit file stating no colour space)
  // rendered to a display-referred file, with neither the effect's I/O
  // space nor a file space given, is worked on in the effect's "sRGB
  // (display)" I/O space: the neutral display view taken back on the way in
  // and applied on the way out, so highlights roll off instead of clipping
  // and a render with every effect off gives the photo back. Call after the
  // settings are applied and before useEffect; true when it chose so.
  // depth: --depth, if given (the output is display-referred when written
  // in integers).
  bool preferDisplaySpace(Instance& instance, const std::string& input, const std::string& output,
                          const std::vector<std::pair<std::string, std::string>>& settings,
                          const std::optional<SampleDepth>& depth);
  // Reads the effect's I/O space from its parameters; call after they are set.
  void useEffect(Instance& instance);
  const std::string& effectSpace() const { return effectSpace_; }
  bool converts() const { return !effectSpace_.empty(); }

  // The space a file's values are read as: --input-space, else the space
  // the file states (its header's colour space, or the config's linear
  // space of its EXR chromaticities), else the default: for an 8- or 16-bit
  // display-referred file the config's default display view taken back
  // (the file is what that view shows) when the effect works on scene
  // values, "sRGB" when its I/O space is itself display-referred; for any
  // other file the effect's I/O space. A statement neither config knows is
  // reported once in a warning line and the default used; with --verbose
  // every default assumed is reported once.
  std::string inputSpaceOf(const std::string& path, const ImageFile& file) const;
  // The space an output is written in: --output-space, else for a display-
  // referred file the input's display space when it was display-referred
  // and otherwise the config's default display view (scene values are never
  // clipped into 8 bits without a display transform); for a float file the
  // input's space when it holds scene values, else the effect's I/O space;
  // for other files (DPX, Cineon) the effect's I/O space.
  // floatFile: the output is written with floats (see writesFloats).
  std::string outputSpaceOf(const std::string& path, const std::string& inputSpace, bool floatFile) const;
  // Counts what the colour library loads for converting frames of this
  // input into this output (see ColourSpaces::admit) from now on; throws
  // UsageError when it exceeds the memory limit. Call after useEffect.
  void admitConversions(const std::string& inputPath, const std::string& outputPath) const;
  // Converts straight-alpha pixels in place, between the configs if need be.
  void convert(std::vector<float>& rgba, const std::string& from, const std::string& to) const;
  // The config's own name of a colour space of either config; throws
  // UsageError naming the files' config's spaces when neither has it.
  std::string requireSpace(const std::string& name, const char* what) const;
  // Whether a colour space (of either config) holds scene-linear light.
  bool sceneLinear(const std::string& name) const;
  // Memory counted for the colour library (0 without a config).
  uint64_t loadBytes() const;
  int outputChannels() const { return options_.outputChannels; }
  const ColourOptions& options() const { return options_; }
  // Prints "emulsa: " + text once per key (warnings always, notes with
  // --verbose only).
  void say(const std::string& key, const std::string& text, bool warning) const;

 private:
  // The config holding a colour space (the files' first); null when none does.
  const ColourSpaces* configOf(const std::string& name) const;
  std::string known(const std::string& name) const;
  bool displayReferred(const std::string& name) const;
  void resolveOptionSpaces();
  // The default space of a file that states none, and why, for --verbose.
  std::string defaultInputSpace(const std::string& path, bool floatPixels, std::string& why) const;

  ColourOptions options_;
  std::unique_ptr<ColourSpaces> files_;
  std::unique_ptr<ColourSpaces> ours_;  // the bundle's own config, when it is another
  std::string effectSpace_;
  mutable std::mutex mutex_;
  mutable std::set<std::string> said_;
};

}  // namespace emulsa::host

namespace emulsa::host {

// What the effect is told about a frame read by readFrameForEffect: straight
// colour (kOfxImageUnPreMultiplied), or kOfxImageOpaque for a file without alpha.
const char* premultiplicationOf(const ImageFile& file);
// A frame as the effect takes it: straight alpha, in the effect's I/O space;
// its colourSpace is the space its values were read as.
// storage: a buffer to reuse for the pixels (see readImageFile).
// outputPath and compression: where the frame will be written, counted in
// the memory it needs (see readImageFile).
ImageFile readFrameForEffect(const std::string& path, uint64_t memoryLimit, const FrameColour& colour,
                             std::vector<float> storage = {}, const std::string& outputPath = {},
                             const std::string& compression = {});
// A rendered frame (straight alpha, effect's I/O space) written in the output
// space (by default chosen after the input's, see outputSpaceOf), with the channels of its input (RGB stays RGB) and the colour space
// in its metadata, compressed as asked (empty: the format's default).
// Converts the image in place. Returns a warning when values were clipped,
// else "".
// format: the compression, depth and settings record of the output.
std::string writeFrameFromEffect(const std::string& path, RgbaImage& image, const ImageFile& input,
                                 const FrameColour& colour, const WriteOptions& format = {});

}  // namespace emulsa::host
