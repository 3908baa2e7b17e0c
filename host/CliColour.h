// Colour management of the render and export-lut commands: the options,
// and the conversions of frames into and out of the effect's I/O space.
#pragma once

#include <memory>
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
// "sRGB (display)" is the config's space of that display encoding, "sRGB"); for other effects it is the config's
// scene_linear role when a space is given on the command line, and unknown
// (no conversion at all) otherwise.
class FrameColour {
 public:
  // memoryLimit bounds what the colour library loads (see ColourSpaces).
  FrameColour(ColourOptions options, const std::string& bundlePath, uint64_t memoryLimit = kDefaultMemoryBudget);
  ~FrameColour();

  // Reads the effect's I/O space from its parameters; call after they are set.
  void useEffect(Instance& instance);
  const std::string& effectSpace() const { return effectSpace_; }
  bool converts() const { return !effectSpace_.empty(); }

  // The space a file's values are in: the one given, else sRGB for
  // display-referred files, else the effect's.
  std::string inputSpaceOf(const std::string& path, const ImageFile& file) const;
  // The same for an output; a display-referred output of a scene-referred
  // input goes through the config's default display view (scene values are
  // never clipped into 8 bits without a display transform), one of a
  // display-referred input back to sRGB.
  // floatFile: the output is written with floats (see writesFloats).
  std::string outputSpaceOf(const std::string& path, const std::string& inputSpace, bool floatFile) const;
  // Counts what the colour library loads for converting frames of this
  // input into this output (see ColourSpaces::admit) from now on; throws
  // UsageError when it exceeds the memory limit. Call after useEffect.
  void admitConversions(const std::string& inputPath, const std::string& outputPath) const;
  // Converts straight-alpha pixels in place.
  void convert(std::vector<float>& rgba, const std::string& from, const std::string& to) const;
  const ColourSpaces* spaces() const { return spaces_.get(); }
  // Memory counted for the colour library (0 without a config).
  uint64_t loadBytes() const { return spaces_ ? spaces_->loadBytes() : 0; }
  int outputChannels() const { return options_.outputChannels; }

 private:
  std::string resolve(const std::string& name, const char* what) const;

  ColourOptions options_;
  std::unique_ptr<ColourSpaces> spaces_;
  std::string effectSpace_;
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
