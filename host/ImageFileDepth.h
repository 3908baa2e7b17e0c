// The depth of the samples in an image file: unsigned integers of 8, 10, 12
// or 16 bits, half floats or floats, which of them each output format holds,
// and the one an output is written at.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace emulsa::host {

struct SampleDepth {
  enum class Kind { Unsigned, Half, Float };
  Kind kind = Kind::Float;
  int bits = 32;  // 8, 10, 12 or 16 for Unsigned; 16 for Half; 32 for Float

  bool floating() const { return kind != Kind::Unsigned; }
  // "8", "10", "12", "16", "half" or "float", as --depth takes them.
  std::string name() const;
  bool operator==(const SampleDepth&) const = default;
};

// --depth's text; nothing for another.
std::optional<SampleDepth> parseSampleDepth(const std::string& text);
// What a file's header says: its type (floating or not, bytes per sample)
// and its bits per sample where the format stores fewer than the type has.
SampleDepth sampleDepthOf(bool floating, int typeBytes, int bitsPerSample);

// The depths the format of this file name is written at, its default first.
std::vector<SampleDepth> depthsOf(const std::string& path);
// Empty when the format holds this depth, else one line naming those it holds.
std::string whyNotDepth(const std::string& path, const SampleDepth& depth);
// The depth an output is written at: the one asked for, else the input's
// where the format holds it (a half EXR stays half, a 10-bit DPX 10-bit, an
// 8-bit JPEG into TIFF 8-bit), else the format's default.
SampleDepth outputDepth(const std::string& path, const std::optional<SampleDepth>& asked,
                        const std::optional<SampleDepth>& input);

}  // namespace emulsa::host
