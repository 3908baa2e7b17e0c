// Colour spaces of files through OpenColorIO: which config, which space a
// file is in by default, and the conversions of float RGBA pixels.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace emulsa::host {

// The config used: --colorconfig, else $OCIO, else the one installed beside
// the bundle (BUNDLE's stem + ".ocio/config.ocio"), else the one built with
// emulsa, else the installed one. Empty when there is none.
std::string findColourConfig(const std::string& explicitConfig, const std::string& bundlePath);

// Whether a file of this name and pixel type holds display-referred values
// (8- and 16-bit images other than DPX and Cineon): such files are "sRGB"
// unless told otherwise; everything else is in the effect's I/O space.
bool holdsDisplayValues(const std::string& path, bool floatPixels);

class ColourSpaces {
 public:
  // Loads and checks a config; throws UsageError with one line.
  explicit ColourSpaces(const std::string& configPath);
  ~ColourSpaces();
  ColourSpaces(const ColourSpaces&) = delete;
  ColourSpaces& operator=(const ColourSpaces&) = delete;

  const std::string& configPath() const { return path_; }
  // The config's own name of a colour space or role; empty if unknown.
  std::string find(const std::string& name) const;
  // The colour space of the config's default display and view (for ours
  // "Neutral sRGB display"); empty when the view is not a plain colour space.
  std::string defaultViewSpace() const;
  // Whether a colour space holds display-referred values (video encodings or
  // the display reference space).
  bool displayReferred(const std::string& name) const;
  // As find, but throws UsageError naming the spaces there are.
  std::string require(const std::string& name, const char* what) const;
  // Converts the colour of float RGBA pixels (straight alpha, left as it is)
  // in place. Throws UsageError when the config cannot make the conversion.
  void convert(std::vector<float>& rgba, const std::string& from, const std::string& to) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string path_;
};

}  // namespace emulsa::host
