/*
 * Maps sample depths between --depth text, file headers and output formats. Six fixed constants
 * are the only depths that parseSampleDepth accepts and depthsOf returns. Formats are chosen by
 * the lowercased extension, and both whyNotDepth and outputDepth consult depthsOf, so they agree
 * on which depths each format holds.
 */
#include "ImageFileDepth.h"

#include <algorithm>
#include <filesystem>

namespace emulsa::host {
namespace {

constexpr SampleDepth kUnsigned8{SampleDepth::Kind::Unsigned, 8};
constexpr SampleDepth kUnsigned10{SampleDepth::Kind::Unsigned, 10};
constexpr SampleDepth kUnsigned12{SampleDepth::Kind::Unsigned, 12};
constexpr SampleDepth kUnsigned16{SampleDepth::Kind::Unsigned, 16};
constexpr SampleDepth kHalf{SampleDepth::Kind::Half, 16};
constexpr SampleDepth kFloat{SampleDepth::Kind::Float, 32};

// Lowercases only the extension, e.g. "a/B.EXR" gives ".exr"; a name without an extension gives an
// empty string.
std::string lowerExtension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

}  // namespace

std::string SampleDepth::name() const {
  if (kind == Kind::Half) return "half";
  if (kind == Kind::Float) return "float";
  // Unsigned depths are named by their bit count alone, e.g. 10 bits gives "10".
  return std::to_string(bits);
}

std::optional<SampleDepth> parseSampleDepth(const std::string& text) {
  // Matching is by exact name, so "half" and "float" parse, while "32" or "8 " do not.
  for (const SampleDepth& d : {kUnsigned8, kUnsigned10, kUnsigned12, kUnsigned16, kHalf, kFloat})
    if (d.name() == text) return d;
  return std::nullopt;
}

SampleDepth sampleDepthOf(bool floating, int typeBytes, int bitsPerSample) {
  if (floating) return typeBytes == 2 ? kHalf : kFloat;
  // A bits value that is 0, negative or larger than the type falls back to the type's size: 2
  // bytes with 10 bits gives 10-bit, and 2 bytes with 0 bits gives 16-bit.
  const int bits = bitsPerSample > 0 && bitsPerSample <= typeBytes * 8 ? bitsPerSample : typeBytes * 8;
  if (bits <= 8) return kUnsigned8;
  if (bits <= 10) return kUnsigned10;
  if (bits <= 12) return kUnsigned12;
  if (bits <= 16) return kUnsigned16;
  // A 4-byte integer type gives more than 16 bits and reaches this line.
  return kFloat;  // 32-bit integers: only floats hold them in these formats
}

std::vector<SampleDepth> depthsOf(const std::string& path) {
  const std::string ext = lowerExtension(path);
  if (ext == ".exr") return {kFloat, kHalf};
  if (ext == ".tif" || ext == ".tiff") return {kFloat, kUnsigned8, kUnsigned16, kHalf};
  if (ext == ".dpx") return {kUnsigned16, kUnsigned8, kUnsigned10, kUnsigned12};
  if (ext == ".png") return {kUnsigned8, kUnsigned16};
  if (ext == ".pfm" || ext == ".hdr") return {kFloat};
  // Any other extension, including none, is treated as 8-bit only.
  return {kUnsigned8};
}

std::string whyNotDepth(const std::string& path, const SampleDepth& depth) {
  const std::vector<SampleDepth> held = depthsOf(path);
  if (std::find(held.begin(), held.end(), depth) != held.end()) return {};
  // Named from the fewest bits up, integers before half and float.
  std::vector<SampleDepth> sorted = held;
  // Sorted by Kind order (Unsigned, Half, Float), then by bits; for TIFF this gives "8, 16, half
  // or float".
  std::sort(sorted.begin(), sorted.end(), [](const SampleDepth& a, const SampleDepth& b) {
    return int(a.kind) != int(b.kind) ? int(a.kind) < int(b.kind) : a.bits < b.bits;
  });
  std::vector<std::string> names;
  for (const SampleDepth& d : sorted) names.push_back(d.name());
  std::string list;
  for (size_t i = 0; i < names.size(); ++i)
    list += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
  const std::string name = std::filesystem::path(path).filename().string();
  return "--depth " + depth.name() + " cannot be written to " + name + " (its format holds " + list + ")";
}

SampleDepth outputDepth(const std::string& path, const std::optional<SampleDepth>& asked,
                        const std::optional<SampleDepth>& input) {
  const std::vector<SampleDepth> held = depthsOf(path);
  // An asked depth is returned without checking it against the depths the format holds.
  if (asked) return *asked;
  if (input && std::find(held.begin(), held.end(), *input) != held.end()) return *input;
  // depthsOf always returns at least one depth, so front() has an element to return.
  return held.front();
}

}  // namespace emulsa::host
