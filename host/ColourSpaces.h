// Colour spaces of files through OpenColorIO: which config, which space a
// file is in by default, and the conversions of float RGBA pixels.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace emulsa::host {

// The memory limit of emulsa render unless --memory-limit says otherwise.
constexpr uint64_t kDefaultColourMemoryLimit = 8ull << 30;

// The config used: --colorconfig, else $OCIO, else the bundle's own (see
// findBundleConfig). Empty when there is none.
std::string findColourConfig(const std::string& explicitConfig, const std::string& bundlePath);
// The bundle's own config, whatever $OCIO says: the one installed beside
// the bundle (BUNDLE's stem + ".ocio/config.ocio"), else the one built with
// emulsa, else the installed one. Empty when there is none.
std::string findBundleConfig(const std::string& bundlePath);

// Whether a file of this name and pixel type holds display-referred values
// (8- and 16-bit images other than DPX and Cineon): such files are "sRGB"
// unless told otherwise; everything else is in the effect's I/O space.
bool holdsDisplayValues(const std::string& path, bool floatPixels);

// What OpenColorIO may need in memory while loading a file of n bytes: it
// tries every LUT format on a file none of them reads, some holding every
// line or number as a string; 33 times the size was measured (a 40 MB
// file of "0 0 0 ..."), so 40 times is counted.
constexpr uint64_t kColourLoadFactor = 40;
// The largest config file read (real configs are well below 1 MiB).
constexpr uint64_t kColourConfigMaxBytes = 16ull << 20;

class ColourSpaces {
 public:
  // Loads and checks a config; throws UsageError with one line. Before
  // OpenColorIO opens anything: the config file and every file its
  // transforms name must be regular files (never a pipe or a device), the
  // config at most kColourConfigMaxBytes and memoryLimit / kColourLoadFactor,
  // and references between colour spaces, named transforms, looks and view
  // transforms must not form a cycle (OpenColorIO would recurse without end).
  // The files a conversion reads are counted against memoryLimit when it is
  // admitted (see admit).
  explicit ColourSpaces(const std::string& configPath, uint64_t memoryLimit = kDefaultColourMemoryLimit);
  ~ColourSpaces();
  ColourSpaces(const ColourSpaces&) = delete;
  ColourSpaces& operator=(const ColourSpaces&) = delete;

  const std::string& configPath() const { return path_; }
  // Memory counted for what OpenColorIO loads: kColourLoadFactor times the
  // bytes of the config and of the files the conversions admitted so far
  // read. Thread-safe.
  uint64_t loadBytes() const;
  // Admits conversions between these colour spaces (or named transforms):
  // the files they (and everything they refer to) read count from now on.
  // Throws UsageError, before any of them is read, when the total would
  // exceed the memory limit. convert admits its two spaces itself.
  // Thread-safe.
  void admit(const std::vector<std::string>& names) const;
  // The config's own name of a colour space or role; empty if unknown.
  std::string find(const std::string& name) const;
  // The colour space of the config's default display and view (for ours
  // "Neutral sRGB display"); empty when the view is not a plain colour space.
  std::string defaultViewSpace() const;
  // Whether a colour space holds display-referred values (video encodings or
  // the display reference space).
  bool displayReferred(const std::string& name) const;
  // Whether a colour space says it holds scene-linear light (its encoding).
  bool sceneLinear(const std::string& name) const;
  // The colour space of the config's scene-referred interchange role
  // (aces_interchange, else a space named ACES2065-1 as older ACES configs
  // call it) or of its display-referred one (cie_xyz_d65_interchange);
  // empty when it has none.
  std::string interchange(bool display) const;
  // The linear colour space of the config whose primaries and white are
  // these (CIE xy of red, green, blue and white, as an EXR header states
  // them): found through the scene interchange space, which must be ACES
  // (AP0); empty when none matches.
  std::string spaceOfChromaticities(const std::array<float, 8>& xy) const;
  // As find, but throws UsageError naming the spaces there are.
  std::string require(const std::string& name, const char* what) const;
  // Converts the colour of float RGBA pixels (straight alpha, left as it is)
  // in place. Throws UsageError when the config cannot make the conversion.
  void convert(std::vector<float>& rgba, const std::string& from, const std::string& to) const;
  // The same from a colour space of this config to one of another, joined
  // through the interchange spaces both configs name (the display one when
  // the colour space of the file config, fileSide, is display-referred).
  void convertTo(std::vector<float>& rgba, const std::string& from, const ColourSpaces& other, const std::string& to,
                 const ColourSpaces& fileSide) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string path_;
};

}  // namespace emulsa::host
